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
// The engine starts its processes inside the view's own calls (a new view, a page asked
// for), and ends the whole program (SIGTRAP) when one of them dies before it has told
// the engine that it runs. A SIGTERM or SIGHUP sent to the program's process group (a
// session that ends, `timeout`, a closed terminal) reaches those processes too: so they
// are started with those signals held (GroupSignalsHeld), which they keep, and the
// program alone takes the signal and ends as its "Esci" does; the processes end with it.
//
// Pages are documents: the processor paints what is seen of them straight into the
// view, and the engine keeps no page nor file in memory for a later visit; a page left
// gives up its pictures at once (the engine keeps the document itself until it collects
// it, and moving pictures from the web would go on moving in it, unseen). Each view
// watches its own web process (never another view's), in memory and in the work the
// engine does for its pages.
//
// User-interface thread only; the callbacks arrive on it.
#pragma once
#include <wx/webview.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panes/link_policy.h"
#include "panes/web_processes.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;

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
  // What the view is for: the article pane's view on the screen, watched until each
  // page is drawn (Load), or a hidden view that prints, whose pages nobody watches
  // being drawn. Either way the view's own web process is held to the memory bound.
  enum class Use { kShown, kPrinting };
  // Creates the web view as a child of `parent`.
  ArticleBrowser(wxWindow* parent, wxWindowID id, Use use = Use::kShown);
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
  // reported that load's end (see LoadHeld).
  //
  // A page counts as drawn once its document is parsed and the view shows a frame of
  // it: pictures and media fill in as they come, or never, and cost nothing but their
  // own boxes. The engine's own work bounds what waits for a page (never the clock
  // alone, so that a busy machine makes pages slower, never lost): a page the engine
  // has worked on for kShowWorkBoundMs of processor time without drawing anything, or
  // that is still not drawn after kShowBoundMs while the engine does nothing more for
  // it, is given up (ViewEnd::kTooSlow). A page left before it was drawn, on which the
  // engine has already worked kLeftPageWorkMs, would hold up the next one: its web
  // process is ended and the next page starts in a new one; so is a process that goes
  // on working kLeftPageWorkMs for the page left instead of beginning the next. A view
  // that prints has none of these bounds: its pages are never given up for time.
  //
  // Starting a web process costs more than most pages (seconds on a busy machine), so
  // the pane's view keeps a spare one: once a page has been drawn, a hidden view of the
  // same kind is made and its process started on an empty page. A page that must begin
  // in a new process begins in that view, which takes the place of the one whose
  // process is ended (the swap hook hears of it), and a new spare follows.
  void Load(const std::string& address);
  // True while a page asked for by Load has not been handed to the engine yet (the
  // rules are not in place, or the page before is still being stopped): what the view
  // reports meanwhile is about the page before, even under the new page's address.
  bool LoadHeld() const { return !heldAddress_.empty() || !afterStop_.empty(); }
  // Shows `html` with an empty base address, in a new web process when the one before
  // has ended.
  void SetPage(const wxString& html);
  // Loads the page shown again.
  void Reload();
  static constexpr int kShowWorkBoundMs = 20000;
  static constexpr int kShowBoundMs = 10000;
  static constexpr int kLeftPageWorkMs = 1000;
  // The view's web process is ended when it holds more than this (sampled five times
  // a second); a page is given up for it (ViewEnd::kOutOfMemory) only when it needs
  // that much in a process of its own: in a process that held pages before, what they
  // left counts too, so the page is shown again in a new one first. The largest page
  // the pane shows (kMaxShownPage, kMaxShownElements) needs about 0.5 GB there; the
  // spare view's process and the network process come beside it, and a process being
  // ended holds its memory until it is gone, so the engine's processes together may
  // briefly hold about 0.8 GB.
  static constexpr long kMemoryBoundKb = 640L * 1024;

  // Why the pages' web process ended without the pane asking.
  enum class ViewEnd { kFailed, kOutOfMemory, kTooSlow };
  // The web process that shows the pages ended (it crashed, ran out of memory, or was
  // ended for passing the pane's bound in memory or time); the view is blank then, and
  // the next Load starts a new one.
  using EndedHook = std::function<void(ViewEnd why)>;
  void SetEndedHook(EndedHook hook) { ended_ = std::move(hook); }
  // True from the end of the view's web process (whatever ended it) until a page is
  // asked for again: the view holds no page then, and nothing may be done with it.
  bool PageGone() const { return pageGone_; }

  // The view has been replaced by the spare one (View() is the new one): whatever was
  // bound to the old view is to be bound again, and the new one placed where it was.
  using SwappedHook = std::function<void()>;
  void SetSwappedHook(SwappedHook hook) { swapped_ = std::move(hook); }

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

  // Takes the page shown to its end (or back to its start), as End and Home do. When the
  // page's focus is in a field of its own, nothing is done, or with `field` the field's
  // caret goes to the end (start) of its text, as Ctrl+End (Ctrl+Home) does there.
  void ScrollToEdge(bool end, bool field = false);

  // The source text of the mark script (compiled into the program).
  static const std::string& MarksScript();

 private:
  struct Glue;
  // Makes a view of the pane's kind, with its first web process ended; `process` is the
  // one to note its processes in.
  wxWebView* NewView(PageProcess& process);
  void SetUpView(wxWebView* view);
  // Whether `web` (or its content manager) is the view shown; the spare's own notices
  // are not the page's.
  bool IsCurrent(WebKitWebView* web) const;
  bool IsCurrentManager(WebKitUserContentManager* manager) const;
  // The spare view: made once a page has been drawn, ready when its process runs.
  void MakeSpare();
  bool SpareReady();
  void DropSpare();
  // Ends the view's web process on the view's own account, and says why in the log: the
  // next page begins in the spare view when one is ready, else in a new process of this
  // view.
  void LeaveProcess(const std::string& why);
  // Lets go of one view: the engine's notices no longer reach this object, and its web
  // process is ended at once.
  void ReleaseView(wxWebView* view);
  void ApplyRules(const std::string& name);
  void ApplyRulesTo(wxWebView* view, WebKitUserContentFilter* filter);
  void StartLoad(const std::string& address);
  // The document shown gives up the pictures its elements hold (see kLetPicturesGo),
  // just before another page takes its place.
  void LetPicturesGo();
  // Hands the engine a page through `call`, noting the web process it starts for it.
  template <class Call> void ToEngine(Call&& call);
  void CancelAfterStop();
  void CancelFramePoll();
  void ProbeDrawn();
  // What the view itself shows now: its last frame, pixel by pixel (empty when it
  // cannot be drawn).
  struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
  };
  Frame ShownFrame() const;
  void Parsed();
  void CheckShown();
  void Shown();
  std::string Who() const;  // for the log
  // The use of the view's own web process now (not alive when none is known).
  ProcessUse OwnProcessUse();
  void EndView(ViewEnd why);
  // Ends the web process of one of this object's views; the engine's notice of it,
  // which comes inside the call, is not taken for a crash.
  void TerminateOwn(wxWebView* view);
  void ProcessGone();
  void Watch();
  void OnViewDestroyed(wxWindowDestroyEvent& event);
  void LetGo();
  Use use_;
  wxWindow* parent_;
  wxWindowID id_;
  wxWebView* view_ = nullptr;
  std::unique_ptr<PageProcess> process_;  // the view's own web process
  wxWebView* spare_ = nullptr;             // the hidden spare view (pane's view only)
  std::unique_ptr<PageProcess> spareProcess_;
  unsigned spareSoon_ = 0;                 // the source that makes the spare (0: none)
  bool spareEnded_ = false;                // the spare's process ended: it is made again
  std::string wantedRules_;  // name of the rule set asked for
  std::string activeRules_;  // name of the rule set the engine applies ("" none)
  std::string heldAddress_;  // a load asked for before the rules were in place
  std::string afterStop_;    // a load asked for while the page before is being stopped
  unsigned afterStopIdle_ = 0;  // the source that hands it to the engine (0: none)
  NavigationHook navigation_;
  ContextMenuHook contextMenu_;
  EndedHook ended_;
  DrawnHook drawn_;
  SwappedHook swapped_;
  std::string pending_;     // the address asked for last, until it has been drawn
  unsigned generation_ = 0; // counts the loads, so that a late answer is known
  bool pendingCommitted_ = false;  // the engine has begun pending_
  bool parsed_ = false;     // the document of pending_ has been parsed
  bool framesDrawn_ = false;  // the engine has drawn frames of it
  Frame before_;            // the frame the view showed as the page asked for replaced it
  unsigned framePoll_ = 0;  // the wait for the view's first frame of that page (0: none)
  bool lookAsked_ = false;  // the engine's own picture of that page was asked for
  // The work the engine has done for the page asked for: its process and processor
  // time when the page was asked for, when the page was asked for, and the processor
  // time and moment of the last look at whether the engine still works.
  pid_t workProcess_ = 0;
  long workFromMs_ = 0;
  std::chrono::steady_clock::time_point askedAt_{};
  pid_t idleCheckProcess_ = 0;
  long idleCheckCpuMs_ = -1;
  std::chrono::steady_clock::time_point idleCheckAt_{};
  bool engineIdle_ = false;
  // The page the engine is to begin while the page before may still hold it, and the
  // processor time of the process when it was asked for.
  std::string waitingFor_;
  long waitFromMs_ = 0;
  bool pageInProcess_ = false;  // the web process has been handed a page of the view's
  int pagesInProcess_ = 0;      // how many
  std::string currentPage_;     // the address asked for last, while the process holds it
  unsigned watch_ = 0;      // the watch's source id: memory and the bounds above
  bool watchMemory_ = false;  // a page of the view's is in the web process
  bool endingOurs_ = false; // the web process is being ended by the view itself
  bool pageGone_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace cv
