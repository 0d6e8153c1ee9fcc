// The article pane's browser: a wxWebView on WebKitGTK set up for untrusted pages.
// Page JavaScript is off (script elements, event attributes and javascript:
// addresses do nothing), the pages' text is read as code page 1252 unless they say
// otherwise, every navigation is put to the pane's rules before it starts, a
// right-click reports what lies under the pointer, and the program's own mark script
// runs in a script world of its own with its request passed as JSON data.
//
// The engine itself keeps every page off the network: the view's content rules block
// every load but local ones and the pictures and media the pane lets in
// (SetWebLoads). The program's own files (pages, their stored files, the home page)
// come under the page scheme (kPageScheme), read by the program itself as regular
// files of its own folders only; the engine opens no file: address. No page loads before the rules are in place: a navigation that comes
// earlier is held and started once they are. No window is ever opened: a user's click
// on a link aimed at another window is seen by a click watch in the program's script
// world and put to the pane's rules like any other click.
//
// User-interface thread only; the callbacks arrive on it.
#pragma once
#include <wx/webview.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panes/link_policy.h"

namespace cv {

// The result of one operation of the mark script: the fields it set.
struct MarksResult {
  bool ok = false;  // the script ran and returned an object
  bool found = false, beep = false, changed = false, refused = false;
  int bookmark = -1;
  int marks = 0;
  std::string bookmarkPage;  // UTF-8
  std::string html;          // UTF-8
  std::string selection;     // UTF-8
  std::string body;          // UTF-8
  std::string error;
};

class ArticleBrowser {
 public:
  // Creates the web view as a child of `parent`.
  ArticleBrowser(wxWindow* parent, wxWindowID id);
  ~ArticleBrowser();
  ArticleBrowser(const ArticleBrowser&) = delete;
  ArticleBrowser& operator=(const ArticleBrowser&) = delete;

  wxWebView* View() const { return view_; }

  // What pages may load from the web from now on; the rules are compiled once per
  // process for each set and then swapped in at once.
  void SetWebLoads(const WebLoads& loads);
  // True when the rules asked for last are the ones the engine applies.
  bool RulesInPlace() const { return !wantedRules_.empty() && wantedRules_ == activeRules_; }
  // Opens an address of the pane's own, at once when the rules are in place, else as
  // soon as they are (a later Load replaces it). The page shown before goes at once:
  // the drawn hook hears false, and true only once the new page has been drawn. A load
  // still under way is stopped first, and the new page is asked for once the view has
  // reported that load's end (see LoadHeld); when the engine, busy with the page
  // before, has not even begun the new one after kStalledLoadMs, its web process is
  // ended and the new page loaded in a fresh one, so that no page holds up the next. A
  // page not drawn within kShowBoundMs is given up: its web process is ended
  // (ViewEnd::kTooSlow).
  void Load(const std::string& address);
  // True while a page asked for by Load has not been handed to the engine yet (the
  // rules are not in place, or the page before is still being stopped): what the view
  // reports meanwhile is about the page before, even under the new page's address.
  bool LoadHeld() const { return !heldAddress_.empty() || !afterStop_.empty(); }
  static constexpr int kStalledLoadMs = 1500;
  static constexpr int kShowBoundMs = 10000;
  // The web process that shows the pages is ended when the web processes that draw
  // pages hold more than this together (sampled five times a second); with the network
  // process they stay under 800 MB.
  static constexpr long kMemoryBoundKb = 640L * 1024;

  // Why the pages' web process ended without the pane asking.
  enum class ViewEnd { kFailed, kOutOfMemory, kTooSlow };
  // The web process that shows the pages ended (it crashed, ran out of memory, or was
  // ended for passing the pane's bound in memory or time); the view is blank then, and
  // the next Load starts a new one.
  using EndedHook = std::function<void(ViewEnd why)>;
  void SetEndedHook(EndedHook hook) { ended_ = std::move(hook); }

  // Told false when a page asked for by Load begins to replace the one shown (nothing
  // of the old page may stay on screen), true once the new page has been drawn.
  using DrawnHook = std::function<void(bool drawn)>;
  void SetDrawnHook(DrawnHook hook) { drawn_ = std::move(hook); }

  // Decides each navigation before it starts; true lets it go.
  using NavigationHook = std::function<bool(const NavigationRequest&)>;
  void SetNavigationHook(NavigationHook hook) { navigation_ = std::move(hook); }

  // A right-click: true when the pane showed its own menu (the browser then shows
  // none); the point is in screen coordinates.
  using ContextMenuHook = std::function<bool(const HitTarget&, const wxPoint&)>;
  void SetContextMenuHook(ContextMenuHook hook) { contextMenu_ = std::move(hook); }

  // Runs operation `op` of the mark script on the shown page with `requestJson`;
  // `done` gets the result (not called when the browser is gone by then).
  void RunMarks(const std::string& op, const std::string& requestJson, std::function<void(const MarksResult&)> done);

  // The source text of the mark script (compiled into the program).
  static const std::string& MarksScript();

 private:
  struct Glue;
  void ApplyRules(const std::string& name);
  void StartLoad(const std::string& address);
  void CancelWatch();
  void CancelAfterStop();
  void CancelBound();
  void ProbeDrawn();
  // What the view itself shows now: its last frame, pixel by pixel (empty when it
  // cannot be drawn).
  struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
  };
  Frame ShownFrame() const;
  void CheckShown();
  void Shown();
  void EndView(ViewEnd why);
  void OnViewDestroyed(wxWindowDestroyEvent& event);
  void LetGo();
  wxWebView* view_ = nullptr;
  std::string wantedRules_;  // name of the rule set asked for
  std::string activeRules_;  // name of the rule set the engine applies ("" none)
  std::string heldAddress_;  // a load asked for before the rules were in place
  std::string afterStop_;    // a load asked for while the page before is being stopped
  unsigned afterStopIdle_ = 0;  // the source that hands it to the engine (0: none)
  NavigationHook navigation_;
  ContextMenuHook contextMenu_;
  EndedHook ended_;
  DrawnHook drawn_;
  std::string pending_;     // the address asked for last, until it has been drawn
  unsigned generation_ = 0; // counts the loads, so that a late answer is known
  bool pendingComplete_ = false;  // the load of pending_ has completed
  unsigned bound_ = 0;      // the time bound's source id (0: none)
  Frame before_;            // the frame the view showed as the page asked for replaced it
  unsigned framePoll_ = 0;  // the wait for the view's first frame of that page (0: none)
  bool lookAsked_ = false;  // the engine's own picture of that page was asked for
  unsigned memoryWatch_ = 0;  // the memory watch's source id
  bool watchMemory_ = false;  // a page of the pane's is in the web process
  std::string watched_;     // the address whose start the stall watch waits for
  unsigned watch_ = 0;      // the stall watch's source id (0: none)
  bool endingOurs_ = false; // the web process is being ended by Load itself
  std::shared_ptr<bool> alive_;
};

}  // namespace cv
