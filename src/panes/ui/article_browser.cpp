#include "panes/ui/article_browser.h"

#include <gio/gunixinputstream.h>
#include <webkit2/webkit2.h>
#include <wx/log.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/embedded_file.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/termination_watch.h"
#include "panes/show_article.h"

namespace cv {

extern const EmbeddedFile kArticleMarksScript[];

namespace {

// The script world of the program's own scripts: the page cannot see into it.
constexpr const char* kScriptWorld = "clipvane";

// The engine opens no window for a link aimed at another one ("_blank", a name, a
// "base" that names one), nor for a middle click or a click with Ctrl, Shift or the
// logo key, and tells nobody about such a click: the program's script world watches
// the user's own clicks (trusted events only) and reports the address of each link
// the engine will not follow in place. HTML and SVG links alike (href or xlink:href).
// A link too long to hand on is reported and not followed in place either: the engine
// drops such a navigation without a word.
// Every platform member is taken before the page exists and called on its nodes, so
// that no name the page gives its elements ("querySelector", "closest", "webkit")
// stands in for it.
constexpr const char* kNewWindowChannel = "cvNewWindow";
constexpr const char* kNewWindowWatch = R"js(
(function () {
  'use strict';
  var channel = window.webkit.messageHandlers.cvNewWindow;
  var post = Object.getPrototypeOf(channel).postMessage;
  var closest = Element.prototype.closest;
  var getAttribute = Element.prototype.getAttribute;
  var getAttributeNS = Element.prototype.getAttributeNS;
  var querySelector = Document.prototype.querySelector;
  var baseOf = Object.getOwnPropertyDescriptor(Node.prototype, 'baseURI').get;
  var parentElementOf = Object.getOwnPropertyDescriptor(Node.prototype, 'parentElement').get;
  var ElementType = Element, Address = URL, doc = document;
  var XLINK = 'http://www.w3.org/1999/xlink';
  var LONGEST = LONGEST_ADDRESS;
  function watch(event, middle) {
    if (!event.isTrusted) return;
    var node = event.target;
    if (node && !(node instanceof ElementType)) node = parentElementOf.call(node);
    if (!node) return;
    var link = closest.call(node, 'a, area');
    if (!link) return;
    var href = getAttribute.call(link, 'href');
    if (href === null) href = getAttributeNS.call(link, XLINK, 'href');
    if (href === null) return;
    var target = getAttribute.call(link, 'target');
    if (target === null) {
      var base = querySelector.call(doc, 'base[target]');
      target = base ? getAttribute.call(base, 'target') : '';
    }
    target = String(target || '').toLowerCase();
    var inPlace = !middle && !event.ctrlKey && !event.shiftKey && !event.metaKey &&
        (target === '' || target === '_self' || target === '_top' || target === '_parent');
    if (inPlace && href.length <= LONGEST) return;
    var address;
    try { address = new Address(href, baseOf.call(link)).href; } catch (e) { return; }
    if (inPlace) {
      if (address.length <= LONGEST) return;
      event.preventDefault();
    }
    post.call(channel, address);
  }
  doc.addEventListener('click', function (event) { if (event.button === 0) watch(event, false); }, true);
  doc.addEventListener('auxclick', function (event) { if (event.button === 1) watch(event, true); }, true);
})();
)js";

// Pages are shown as documents: nothing in them moves. CSS animations and transitions,
// marquees and SVG animations would keep the engine drawing for as long as the page is
// shown (and, thousands of them, hold it and grow it without end); they stand still
// at their first state. The style sheet's user level wins over the page's own rules,
// "!important" or not; marquees and SVG animations are stopped by the program's script
// world once the page is parsed (the page itself runs no script that could start them
// again). The pseudo-elements of a page whose style may reach them are stopped by a
// style the pane puts in that page (StillPseudoElementsOfPage): a rule here for those of
// every element would make the engine work out their style for each element of every
// page.
constexpr const char* kStillPageStyle =
    "* { animation: none !important; transition: none !important; }\n";
constexpr const char* kStillPageScript = R"js(
(function () {
  'use strict';
  var all = Document.prototype.querySelectorAll, each = Array.prototype.forEach, doc = document;
  var stop = window.HTMLMarqueeElement ? HTMLMarqueeElement.prototype.stop : null;
  var pause = window.SVGSVGElement ? SVGSVGElement.prototype.pauseAnimations : null;
  if (stop) each.call(all.call(doc, 'marquee'), function (m) { stop.call(m); });
  if (pause) each.call(all.call(doc, 'svg'), function (s) { pause.call(s); });
})();
)js";

// The page left lets go of its pictures, just before the next page is asked for. The
// engine keeps the document left until it collects it, which may be half a minute on,
// and with it the pictures its elements hold: pictures from the web that move (SVG
// pictures above all) kept the engine working for that page, unseen, all that time. The
// document's root goes first, so that its layout goes at once (and with it the pictures
// of its style) and nothing of it is laid out again; then each picture element, out of
// the document by then, loses its address and gives its picture up. Each change of a
// picture's addresses makes it choose again, and a picture of a <picture> whose sources
// went first would ask for its own address, a picture never shown (and the sources' own
// again, after its address went): the root goes into a document of its own, which shows
// nothing and so asks for nothing, before any address is touched. Run in the program's
// script world, whatever the page does with its own scripts off.
constexpr const char* kLetPicturesGo =
    "var doc = document, root = doc && doc.documentElement;"
    "if (!root) return false;"
    "var all = Document.prototype.querySelectorAll;"
    "var pictures = all.call(doc, 'img,input,video,image,feImage'), sources = all.call(doc, 'source');"
    "Node.prototype.removeChild.call(doc, root);"
    "var inert = DOMImplementation.prototype.createHTMLDocument.call(doc.implementation, '');"
    "Document.prototype.adoptNode.call(inert, root);"
    "var set = Element.prototype.setAttribute, remove = Element.prototype.removeAttribute;"
    "var removeNS = Element.prototype.removeAttributeNS;"
    "Array.prototype.forEach.call(pictures, function (e) {"
    "  var name = e.localName;"
    "  if (name === 'img' || name === 'input') { remove.call(e, 'srcset'); set.call(e, 'src', ''); }"
    "  else if (name === 'video') remove.call(e, 'poster');"
    "  else { remove.call(e, 'href'); removeNS.call(e, 'http://www.w3.org/1999/xlink', 'href'); }"
    "});"
    "Array.prototype.forEach.call(sources, function (e) { remove.call(e, 'srcset'); remove.call(e, 'src'); });"
    "return true;";

// Answers once the engine has drawn three frames from now: the first may have begun
// before the load ended, and the engine draws a frame only once the window has taken
// the one before. On a busy machine the engine can run these frames before the
// window holds any of them, so the pane then also looks at the view's own frame.
constexpr const char* kDrawnProbe =
    "return new Promise(function (done) {"
    "  var frames = 3;"
    "  function next() { if (--frames === 0) done(true); else requestAnimationFrame(next); }"
    "  requestAnimationFrame(next);"
    "});";

// Tells the program that the page's document has been parsed, from the program's own
// script world (the page runs no script of its own that could post it).
constexpr const char* kParsedChannel = "cvParsed";
constexpr const char* kParsedScript = R"js(
(function () {
  var channel = window.webkit.messageHandlers.cvParsed;
  Object.getPrototypeOf(channel).postMessage.call(channel, '');
})();
)js";

// The page to its "end" or "start" (`edge`), as End and Home do, or, when its focus is
// in a field of its own, the field's caret to the end or start of its text, as Ctrl+End
// and Ctrl+Home do there (`field`: whether the field is handled too). Run in the
// program's script world, whatever the page does with its own scripts off.
constexpr const char* kScrollToEdge =
    "var end = edge === 'end', f = document.activeElement;"
    "if (f && (f.isContentEditable || /^(input|textarea|select)$/i.test(f.tagName))) {"
    "  if (field !== 'yes') return false;"
    "  if (typeof f.setSelectionRange === 'function' && typeof f.value === 'string') {"
    "    var at = end ? f.value.length : 0; f.setSelectionRange(at, at);"
    "    f.scrollTop = end ? f.scrollHeight : 0;"
    "  } else if (f.isContentEditable) {"
    "    var r = document.createRange(); r.selectNodeContents(f); r.collapse(!end);"
    "    var sel = window.getSelection(); sel.removeAllRanges(); sel.addRange(r);"
    "  }"
    "  return true;"
    "}"
    "var s = document.scrollingElement || document.documentElement;"
    "window.scrollTo(window.scrollX, end ? s.scrollHeight : 0);"
    "return true;";

// Whether the engine does nothing more for a page: it used less processor time than
// this in the last kIdleSpanMs.
constexpr long kIdleCpuMs = 20;
constexpr auto kIdleSpan = std::chrono::milliseconds(2000);
constexpr auto kUnknownWorkBound = std::chrono::milliseconds(6 * ArticleBrowser::kShowBoundMs);

// A script of the program's own, run in its script world in every page.
void AddWorldScript(WebKitUserContentManager* manager, const char* source, WebKitUserContentInjectedFrames frames,
                    WebKitUserScriptInjectionTime when) {
  WebKitUserScript* script = webkit_user_script_new_for_world(source, frames, when, kScriptWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// What the program's script world posts on `channel` goes to `heard`.
void ListenInWorld(WebKitUserContentManager* manager, const char* channel, GCallback heard, gpointer data) {
  webkit_user_content_manager_register_script_message_handler_in_world(manager, channel, kScriptWorld);
  g_signal_connect(manager, (std::string("script-message-received::") + channel).c_str(), heard, data);
}

std::string StringProperty(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s ? s : "";
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

bool BoolProperty(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  const bool out = v && jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  return out;
}

int IntProperty(JSCValue* object, const char* name, int fallback) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  int out = fallback;
  if (v && jsc_value_is_number(v)) out = jsc_value_to_int32(v);
  if (v) g_object_unref(v);
  return out;
}

struct PendingCall {
  std::weak_ptr<bool> alive;
  std::function<void(const MarksResult&)> done;
};

void OnMarksDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  MarksResult r;
  if (error) {
    r.error = error->message ? error->message : "script error";
    g_error_free(error);
  } else if (value && jsc_value_is_object(value)) {
    r.ok = true;
    r.found = BoolProperty(value, "found");
    r.beep = BoolProperty(value, "beep");
    r.changed = BoolProperty(value, "changed");
    r.refused = BoolProperty(value, "refused");
    r.bookmark = IntProperty(value, "bookmark", -1);
    r.marks = IntProperty(value, "marks", 0);
    r.bookmarkPage = StringProperty(value, "bookmarkPage");
    r.html = StringProperty(value, "html");
    r.selection = StringProperty(value, "selection");
    r.body = StringProperty(value, "body");
  }
  if (value) g_object_unref(value);
  if (call->alive.lock() && call->done) call->done(r);
}

// The content rule sets compiled in this process, by name (kept to the end: every
// article pane of the process shares them).
std::map<std::string, WebKitUserContentFilter*>& CompiledRules() {
  static std::map<std::string, WebKitUserContentFilter*> rules;
  return rules;
}

// Where WebKit keeps the compiled rules: the process's private temporary folder.
WebKitUserContentFilterStore* RuleStore() {
  static WebKitUserContentFilterStore* store =
      webkit_user_content_filter_store_new((PrivateTempFolder() + "content-rules").c_str());
  return store;
}

// The program's own files under the page scheme, served by the program itself: only
// those the content rules' names lead to, each a regular file reached without a
// symbolic link below its area's folder and opened without waiting. A link out of the
// folder, a device or a FIFO named like a page's file is refused at once; the engine
// itself opens no local file.
void ServePageFile(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::optional<LocalPageFile> file = LocalPageFileOf(uri ? uri : "", ProgramFileAreas());
  const int fd = file ? OpenLocalPageFile(*file) : -1;
  struct stat about {};
  if (fd < 0 || ::fstat(fd, &about) != 0) {
    if (fd >= 0) ::close(fd);
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not a file of the program's");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The pages themselves by their extension in any case, the files they show by theirs.
  const std::string& name = file->steps.back();
  const size_t dot = name.rfind('.');
  std::string mime = "text/html";
  if (dot == std::string::npos || !IsPageExtension(std::string_view(name).substr(dot + 1))) {
    char* type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
    char* guessed = type ? g_content_type_get_mime_type(type) : nullptr;
    mime = guessed ? guessed : "application/octet-stream";
    g_free(guessed);
    g_free(type);
  }
  // An SVG or GIF picture (a GIF known by its bytes, as the engine knows it) stands
  // still as pages do: it is served as changed to.
  char head[6] = {};
  const bool gif = mime != "text/html" && ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                   IsGif(std::string_view(head, sizeof head));
  if (gif || mime == "image/svg+xml") {
    std::string picture(static_cast<size_t>(about.st_size), '\0');
    size_t done = 0;
    while (done < picture.size()) {
      const ssize_t n = ::pread(fd, picture.data() + done, picture.size() - done, static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    picture.resize(done);
    picture = gif ? StillGif(std::move(picture)) : StillSvg(std::move(picture));
    GBytes* bytes = g_bytes_new(picture.data(), picture.size());
    GInputStream* still = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, still, static_cast<gint64>(picture.size()), mime.c_str());
    g_object_unref(still);
    return;
  }
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  webkit_uri_scheme_request_finish(request, stream, about.st_size, mime.c_str());
  g_object_unref(stream);
}

bool IsHiddenMenuAction(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct ArticleBrowser::Glue {
  static NavigationRequest RequestOf(WebKitNavigationAction* action) {
    NavigationRequest request;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    request.address = uri ? uri : "";
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    request.form = kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
    request.userClick = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && webkit_navigation_action_is_user_gesture(action);
    request.reload = kind == WEBKIT_NAVIGATION_TYPE_RELOAD;
    request.redirect = webkit_navigation_action_is_redirect(action);
    return request;
  }

  static gboolean DecidePolicy(WebKitWebView* web, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    const NavigationRequest request = RequestOf(
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    // The spare view loads its empty page and nothing else.
    if (!self->IsCurrent(web)) {
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && request.address == "about:blank") return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // A new window is never opened (the user's clicks on links aimed at one arrive
    // through the click watch), and until the content rules are in place only the
    // empty page loads.
    const bool refused = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                         (!self->RulesInPlace() && request.address != "about:blank");
    if (!refused && self->navigation_ && self->navigation_(request)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* CreateWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // End and Home reach the page's end and start with Ctrl too: the engine would move a
  // caret a click left in the page, and keep it in sight, instead. Seen before the engine
  // sees the key; Ctrl+End and Ctrl+Home go no further.
  static gboolean KeyPressed(GtkWidget* widget, GdkEventKey* key, gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    if (!self->IsCurrent(WEBKIT_WEB_VIEW(widget))) return FALSE;
    const bool end = key->keyval == GDK_KEY_End || key->keyval == GDK_KEY_KP_End;
    const bool home = key->keyval == GDK_KEY_Home || key->keyval == GDK_KEY_KP_Home;
    if ((!end && !home) || (key->state & (GDK_SHIFT_MASK | GDK_MOD1_MASK))) return FALSE;
    const bool ctrl = (key->state & GDK_CONTROL_MASK) != 0;
    self->ScrollToEdge(end, ctrl);
    return ctrl ? TRUE : FALSE;
  }

  // A user's click on a link aimed at another window: the pane's rules decide what it
  // does (a web link goes to the desktop's browser); nothing loads in the view.
  static void NewWindowClicked(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    if (!self->IsCurrentManager(manager)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value) || !self->navigation_) return;
    char* address = jsc_value_to_string(value);
    NavigationRequest request;
    request.address = address ? address : "";
    request.userClick = true;
    g_free(address);
    self->navigation_(request);
  }

  struct PendingRules {
    std::weak_ptr<bool> alive;
    ArticleBrowser* browser;
    std::string name;
  };

  static void RulesCompiled(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingRules> pending(static_cast<PendingRules*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    if (!filter) {
      // Without its rules the pane loads nothing but the empty page.
      wxLogError("The article pane's content rules could not be compiled: %s", error ? error->message : "?");
      if (error) g_error_free(error);
      return;
    }
    auto [at, added] = CompiledRules().emplace(pending->name, filter);
    if (!added) webkit_user_content_filter_unref(filter);
    if (pending->alive.lock()) pending->browser->ApplyRules(pending->name);
  }

  static gboolean ContextMenu(WebKitWebView* web, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                              gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    if (!self->IsCurrent(web)) return TRUE;
    HitTarget target;
    target.link = webkit_hit_test_result_context_is_link(hit);
    target.image = webkit_hit_test_result_context_is_image(hit);
    target.media = webkit_hit_test_result_context_is_media(hit);
    target.selection = webkit_hit_test_result_context_is_selection(hit);
    target.editable = webkit_hit_test_result_context_is_editable(hit);
    if (self->contextMenu_ && self->contextMenu_(target, wxGetMousePosition())) return TRUE;
    std::vector<WebKitContextMenuItem*> hidden;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
      auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
      if (IsHiddenMenuAction(webkit_context_menu_item_get_stock_action(entry))) hidden.push_back(entry);
    }
    for (WebKitContextMenuItem* entry : hidden) webkit_context_menu_remove(menu, entry);
    return FALSE;
  }

  static void ProcessEnded(WebKitWebView* web, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    if (self->endingOurs_) return;
    // The spare's process ended: the spare is made again (not from inside its notice).
    if (!self->IsCurrent(web)) {
      self->spareEnded_ = true;
      return;
    }
    LogLine(self->Who() + "'s web process ended (" +
            (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed") + ")");
    self->ProcessGone();
    if (self->ended_)
      self->ended_(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? ViewEnd::kOutOfMemory : ViewEnd::kFailed);
  }

  // The page asked for has begun to show: the wait for the engine to begin it is over;
  // once its document is parsed, the pane waits for its first frame.
  static void LoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    if (!self->IsCurrent(web)) return;
    const char* uri = webkit_web_view_get_uri(web);
    const std::string address(WithoutFragment(uri ? uri : ""));
    // What the view reports while the page asked for waits for the page before to stop
    // is the page before's, whatever address it carries.
    if (!self->afterStop_.empty()) return;
    if ((event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) && !self->waitingFor_.empty() &&
        address == WithoutFragment(self->waitingFor_))
      self->waitingFor_.clear();
    if (self->pending_.empty() || address != WithoutFragment(self->pending_)) return;
    // The view goes on showing the page before (or nothing, in a web process just
    // started) until the window takes the new page's first frame: what it shows at the
    // commit is what the new page has to replace.
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->pendingCommitted_ = true;
      self->before_ = self->ShownFrame();
      // In a process started for the page, the page's work is counted from here: its
      // start is not the page's.
      if (self->workProcess_ != self->process_->Current()) {
        self->workProcess_ = self->process_->Current();
        self->workFromMs_ = ReadProcessUse(self->workProcess_).cpuMs;
      }
    }
    if (event == WEBKIT_LOAD_FINISHED) self->Parsed();
  }

  // The document of the page the view shows now has been parsed.
  static void ParsedMessage(WebKitUserContentManager* manager, WebKitJavascriptResult*, gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    if (!self->IsCurrentManager(manager)) return;
    if (self->afterStop_.empty() && self->pendingCommitted_) self->Parsed();
  }

  // The page before has stopped: the page asked for meanwhile is handed to the engine,
  // from the main loop rather than from inside the engine's own notice.
  static void LoadingChanged(WebKitWebView* web, GParamSpec*, gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    if (!self->IsCurrent(web)) return;
    if (self->afterStop_.empty() || self->afterStopIdle_ || webkit_web_view_is_loading(web)) return;
    self->afterStopIdle_ = g_idle_add(BeginAfterStop, self);
  }

  static gboolean BeginAfterStop(gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    self->afterStopIdle_ = 0;
    if (!self->view_ || self->afterStop_.empty()) return G_SOURCE_REMOVE;
    auto* web = WEBKIT_WEB_VIEW(self->view_->GetNativeBackend());
    // Another load began in the meantime (the page before asked for one): it is
    // stopped too, and the page waits for its end in the same way.
    if (webkit_web_view_is_loading(web)) {
      webkit_web_view_stop_loading(web);
      return G_SOURCE_REMOVE;
    }
    const std::string address = std::move(self->afterStop_);
    self->afterStop_.clear();
    self->ToEngine([&] { self->view_->LoadURL(wxString::FromUTF8(address)); });
    return G_SOURCE_REMOVE;
  }

  // Whether the view can be seen: mapped, with an area, in a window that is neither
  // iconified nor withdrawn. The engine draws no frame for a view that cannot be seen.
  static bool OnScreen(WebKitWebView* web) {
    GtkWidget* widget = GTK_WIDGET(web);
    if (!gtk_widget_get_mapped(widget) || !gtk_widget_is_drawable(widget)) return false;
    if (gtk_widget_get_allocated_width(widget) <= 0 || gtk_widget_get_allocated_height(widget) <= 0) return false;
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    if (!window) return false;
    const GdkWindowState state = gdk_window_get_state(window);
    return (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
  }

  static gboolean Watch(gpointer data) {
    static_cast<ArticleBrowser*>(data)->Watch();
    return G_SOURCE_CONTINUE;
  }

  static gboolean MakeSpareSoon(gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    self->spareSoon_ = 0;
    self->MakeSpare();
    return G_SOURCE_REMOVE;
  }

  struct PendingProbe {
    std::weak_ptr<bool> alive;
    ArticleBrowser* browser;
    unsigned generation;
  };

  static void Drawn(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingProbe> probe(static_cast<PendingProbe*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    if (!probe->alive.lock()) return;
    ArticleBrowser* self = probe->browser;
    if (!self->view_) return;
    if (probe->generation != self->generation_ || self->pending_.empty()) return;
    // The engine runs these frames only once it shows the new page (it holds back
    // the page's first frames until it has something to show of it): from now on, what
    // it draws is the new page's, and once it has drawn everything (it does nothing
    // more), the view shows it.
    self->framesDrawn_ = true;
    self->idleCheckCpuMs_ = -1;
    self->CheckShown();
  }

  static gboolean PollShown(gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    self->framePoll_ = 0;
    self->CheckShown();
    return G_SOURCE_REMOVE;
  }

  // Whether two pictures of the view look the same: the engine's own picture of a page
  // and the window's frame of it differ at most in the smoothing of a few edges.
  static bool LookAlike(cairo_surface_t* picture, const Frame& frame) {
    if (!picture || cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_surface_flush(picture);
    if (cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32 &&
        cairo_image_surface_get_format(picture) != CAIRO_FORMAT_RGB24)
      return false;
    if (cairo_image_surface_get_width(picture) != frame.width || cairo_image_surface_get_height(picture) != frame.height)
      return false;
    const unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    long looked = 0, apart = 0;
    for (int y = 0; y < frame.height; y += 2) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < frame.width; x += 2) {
        const uint32_t a = row[x], b = frame.pixels[static_cast<size_t>(y) * frame.width + x];
        ++looked;
        for (int shift : {0, 8, 16})
          if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 48) {
            ++apart;
            break;
          }
      }
    }
    return looked > 0 && apart * 100 <= looked;
  }

  // The engine's own picture of the new page, asked for while the view still showed
  // the same frame as before it: when the two look alike, the view shows what the new
  // page looks like (two articles that look the same), whichever frame it holds.
  static void Looked(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingProbe> probe(static_cast<PendingProbe*>(data));
    GError* error = nullptr;
    cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) g_error_free(error);
    const bool alive = probe->alive.lock() != nullptr;
    ArticleBrowser* self = probe->browser;
    if (alive && self->view_ && probe->generation == self->generation_ && !self->pending_.empty() &&
        LookAlike(picture, self->ShownFrame()))
      self->Shown();
    if (picture) cairo_surface_destroy(picture);
  }
};

ArticleBrowser::ArticleBrowser(wxWindow* parent, wxWindowID id, Use use)
    : use_(use),
      parent_(parent),
      id_(id),
      process_(std::make_unique<PageProcess>()),
      spareProcess_(std::make_unique<PageProcess>()),
      alive_(std::make_shared<bool>(true)) {
  view_ = NewView(*process_);
  watch_ = g_timeout_add(200, Glue::Watch, this);
}

wxWebView* ArticleBrowser::NewView(PageProcess& process) {
  const GroupSignalsHeld held;
  const std::vector<pid_t> before = process.Before();
  wxWebView* view = wxWebView::New(parent_, id_, wxWebViewDefaultURLStr, wxDefaultPosition, wxDefaultSize,
                                   wxWebViewBackendWebKit, wxBORDER_NONE);
  process.Claim(before);
  SetUpView(view);
  // The toolkit's first empty page went to a web process made to paint through the
  // graphics card's layers, which cannot change how it paints (changed under it, it
  // crashes at its next paint): it is ended, and the view's first page starts one that
  // paints as set up.
  process.Forget();
  TerminateOwn(view);
  // The toolkit may destroy the view before this object (a window closing): nothing
  // reaches this object through it after that.
  view->Bind(wxEVT_DESTROY, &ArticleBrowser::OnViewDestroyed, this);
  return view;
}

void ArticleBrowser::SetUpView(wxWebView* view) {
  auto* web = WEBKIT_WEB_VIEW(view->GetNativeBackend());
  static std::set<WebKitWebContext*> serving;
  if (WebKitWebContext* context = webkit_web_view_get_context(web); serving.insert(context).second) {
    webkit_web_context_register_uri_scheme(context, kPageScheme, ServePageFile, nullptr, nullptr);
    // Every page is a file of its own, shown once: the engine keeps no pages left, nor
    // their files, in memory for a later visit.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(web);
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_default_charset(settings, "windows-1252");
  // A stored page is a document: the processor paints what of it is seen, straight
  // into the view. Layers composed on the graphics card would paint far more of a
  // large page, and on a machine without one the card is done in software, several
  // times slower than the page itself, and holds memory beside it.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Every navigation and new window is the pane's to decide: the toolkit's own
  // handlers, which would take some of them first, are blocked.
  for (const char* signal : {"decide-policy", "create"})
    g_signal_handlers_block_matched(web, G_SIGNAL_MATCH_ID, g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW), 0, nullptr,
                                    nullptr, nullptr);
  g_signal_connect(web, "decide-policy", G_CALLBACK(Glue::DecidePolicy), this);
  g_signal_connect(web, "create", G_CALLBACK(Glue::CreateWindow), this);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web);
  std::string watchSource = kNewWindowWatch;
  watchSource.replace(watchSource.find("LONGEST_ADDRESS"), 15, std::to_string(kMaxWebAddressLength));
  AddWorldScript(manager, watchSource.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  ListenInWorld(manager, kNewWindowChannel, G_CALLBACK(Glue::NewWindowClicked), this);
  g_signal_connect(web, "context-menu", G_CALLBACK(Glue::ContextMenu), this);
  g_signal_connect(web, "key-press-event", G_CALLBACK(Glue::KeyPressed), this);
  g_signal_connect(web, "web-process-terminated", G_CALLBACK(Glue::ProcessEnded), this);
  g_signal_connect(web, "load-changed", G_CALLBACK(Glue::LoadChanged), this);
  g_signal_connect(web, "notify::is-loading", G_CALLBACK(Glue::LoadingChanged), this);
  WebKitUserStyleSheet* still = webkit_user_style_sheet_new(kStillPageStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(manager, still);
  webkit_user_style_sheet_unref(still);
  AddWorldScript(manager, kStillPageScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
  AddWorldScript(manager, kParsedScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
  ListenInWorld(manager, kParsedChannel, G_CALLBACK(Glue::ParsedMessage), this);
  if (const auto compiled = CompiledRules().find(activeRules_); compiled != CompiledRules().end())
    ApplyRulesTo(view, compiled->second);
}

bool ArticleBrowser::IsCurrent(WebKitWebView* web) const {
  return view_ && WEBKIT_WEB_VIEW(view_->GetNativeBackend()) == web;
}

bool ArticleBrowser::IsCurrentManager(WebKitUserContentManager* manager) const {
  return view_ && webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view_->GetNativeBackend())) == manager;
}

void ArticleBrowser::OnViewDestroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  if (event.GetEventObject() == view_) LetGo();
  else if (spare_ && event.GetEventObject() == spare_) {
    spare_ = nullptr;
    spareProcess_->Forget();
  }
}

// The spare view is made while the page shown waits for nothing more, hidden, and its
// process started on an empty page, so that the next page that needs a new process
// finds one running.
void ArticleBrowser::MakeSpare() {
  if (use_ != Use::kShown || !view_ || spare_) return;
  spare_ = NewView(*spareProcess_);
  spare_->Hide();
  const GroupSignalsHeld held;
  const std::vector<pid_t> before = spareProcess_->Before();
  spare_->SetPage("<!DOCTYPE html><html><body></body></html>", "about:blank");
  spareProcess_->Claim(before);
}

bool ArticleBrowser::SpareReady() {
  if (!spare_ || spareEnded_ || !spareProcess_->Current()) return false;
  return ReadProcessUse(spareProcess_->Current()).alive;
}

void ArticleBrowser::DropSpare() {
  spareEnded_ = false;
  if (!spare_) return;
  wxWebView* spare = spare_;
  spare_ = nullptr;
  spareProcess_->Forget();
  ReleaseView(spare);
  spare->Destroy();
}

void ArticleBrowser::ReleaseView(wxWebView* view) {
  view->Unbind(wxEVT_DESTROY, &ArticleBrowser::OnViewDestroyed, this);
  if (!view->GetNativeBackend()) return;
  auto* web = WEBKIT_WEB_VIEW(view->GetNativeBackend());
  g_signal_handlers_disconnect_by_data(web, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web), this);
  webkit_web_view_terminate_web_process(web);
}

void ArticleBrowser::LeaveProcess(const std::string& why) {
  LogLine(Who() + " ends its web process: " + why);
  CancelAfterStop();
  CancelFramePoll();
  waitingFor_.clear();
  pageInProcess_ = false;
  pagesInProcess_ = 0;
  if (!SpareReady()) {
    process_->Forget();
    TerminateOwn(view_);
    return;
  }
  wxWebView* old = view_;
  const wxRect rect = old->GetRect();
  bool hadFocus = false;
  for (const wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
    if (w == old) hadFocus = true;
  view_ = spare_;
  spare_ = nullptr;
  std::swap(process_, spareProcess_);
  spareProcess_->Forget();
  view_->SetSize(rect);
  view_->Show();
  if (hadFocus) view_->SetFocus();
  ReleaseView(old);
  old->Hide();
  old->Destroy();
  if (swapped_) swapped_();
}

// Whichever goes first, the view or this object: the engine's signals, the timers and
// the view's destroy event no longer reach this object, and the page's web process is
// ended at once instead of whenever the engine gets round to it. The script replies
// still under way find the object gone through their weak token.
void ArticleBrowser::LetGo() {
  CancelAfterStop();
  CancelFramePoll();
  if (watch_) g_source_remove(watch_);
  watch_ = 0;
  if (spareSoon_) g_source_remove(spareSoon_);
  spareSoon_ = 0;
  pending_.clear();
  waitingFor_.clear();
  heldAddress_.clear();
  watchMemory_ = false;
  process_->Forget();
  // The spare goes with the view (its parent destroys it too, when that is closing).
  if (spare_) {
    ReleaseView(spare_);
    spare_ = nullptr;
    spareProcess_->Forget();
  }
  if (!view_) return;
  wxWebView* view = view_;
  view_ = nullptr;
  ReleaseView(view);
}

ArticleBrowser::~ArticleBrowser() {
  *alive_ = false;
  LetGo();
}

void ArticleBrowser::SetWebLoads(const WebLoads& loads) {
  const LocalFileAreas areas = ProgramFileAreas();
  const std::string name = ContentRulesName(loads, areas);
  if (name == wantedRules_) return;
  wantedRules_ = name;
  if (CompiledRules().count(name)) {
    ApplyRules(name);
    return;
  }
  const std::string rules = ContentRules(loads, areas);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(RuleStore(), name.c_str(), source, nullptr, Glue::RulesCompiled,
                                        new Glue::PendingRules{alive_, this, name});
  g_bytes_unref(source);
}

void ArticleBrowser::ApplyRulesTo(wxWebView* view, WebKitUserContentFilter* filter) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view->GetNativeBackend()));
  webkit_user_content_manager_remove_all_filters(manager);
  webkit_user_content_manager_add_filter(manager, filter);
}

void ArticleBrowser::ApplyRules(const std::string& name) {
  const auto compiled = CompiledRules().find(name);
  if (!view_ || name != wantedRules_ || compiled == CompiledRules().end()) return;
  ApplyRulesTo(view_, compiled->second);
  if (spare_) ApplyRulesTo(spare_, compiled->second);
  activeRules_ = name;
  if (!heldAddress_.empty()) {
    const std::string address = std::move(heldAddress_);
    heldAddress_.clear();
    StartLoad(address);
  }
}

void ArticleBrowser::Load(const std::string& address) {
  if (RulesInPlace()) {
    heldAddress_.clear();
    StartLoad(address);
  } else {
    heldAddress_ = address;
  }
}

template <class Call>
void ArticleBrowser::ToEngine(Call&& call) {
  pageGone_ = false;
  // The engine may start a process inside the call: it begins with the group's signals held.
  const GroupSignalsHeld held;
  // A view whose process is there starts none; otherwise the engine starts the one
  // for this page inside the call.
  if (process_->Current() && ReadProcessUse(process_->Current()).alive) {
    call();
    return;
  }
  process_->Forget();
  const std::vector<pid_t> before = process_->Before();
  call();
  process_->Claim(before);
}

void ArticleBrowser::SetPage(const wxString& html) {
  if (!view_) return;
  LetPicturesGo();
  ToEngine([&] { view_->SetPage(html, "about:blank"); });
}

void ArticleBrowser::Reload() {
  if (!view_) return;
  LetPicturesGo();
  ToEngine([&] { view_->Reload(); });
}

void ArticleBrowser::LetPicturesGo() {
  // Only a document of a web process that runs has pictures to give up.
  if (!view_ || !pageInProcess_ || !OwnProcessUse().alive) return;
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view_->GetNativeBackend()), kLetPicturesGo, -1,
                                                 nullptr, kScriptWorld, nullptr, nullptr, nullptr, nullptr);
}

std::string ArticleBrowser::Who() const { return use_ == Use::kShown ? "the article pane" : "the print view"; }

ProcessUse ArticleBrowser::OwnProcessUse() {
  if (!process_->Current()) return {};
  const ProcessUse use = ReadProcessUse(process_->Current());
  if (!use.alive) process_->Forget();
  return use;
}

// The processor time the engine has used since `fromMs` in the process `pid` (all of
// the process's time when the view has had a new process since).
static long WorkSince(pid_t pid, long fromMs, pid_t now, const ProcessUse& use) {
  return pid == now ? use.cpuMs - fromMs : use.cpuMs;
}

void ArticleBrowser::StartLoad(const std::string& address) {
  if (!view_) return;
  WebKitWebView* web = WEBKIT_WEB_VIEW(view_->GetNativeBackend());
  CancelFramePoll();
  const bool leftUndrawn = !pending_.empty();
  const bool leftEmptyPage = WithoutFragment(currentPage_) == "about:blank";
  const pid_t leftProcess = workProcess_;
  const long leftFromMs = workFromMs_;
  ++generation_;
  pending_ = address;
  currentPage_ = address;
  pendingCommitted_ = false;
  parsed_ = false;
  framesDrawn_ = false;
  before_ = Frame{};  // taken when the new page is committed
  lookAsked_ = false;
  watchMemory_ = true;
  waitingFor_.clear();
  if (drawn_) drawn_(false);
  CancelAfterStop();
  // Asked for before the next page, so that the engine runs it on the page left.
  LetPicturesGo();
  ProcessUse use = OwnProcessUse();
  // The page left before it was drawn, on which the engine has already worked long,
  // still holds its process (stopping its load does not stop the engine laying it
  // out or painting it): the next page begins in a new one.
  if (use_ == Use::kShown && leftUndrawn && pageInProcess_ && use.alive &&
      WorkSince(leftProcess, leftFromMs, process_->Current(), use) >= kLeftPageWorkMs) {
    LeaveProcess("the page left held it up");
    web = WEBKIT_WEB_VIEW(view_->GetNativeBackend());
    use = OwnProcessUse();
  }
  workProcess_ = use.alive ? process_->Current() : 0;
  workFromMs_ = use.alive ? use.cpuMs : 0;
  askedAt_ = std::chrono::steady_clock::now();
  idleCheckCpuMs_ = -1;
  engineIdle_ = false;
  // The engine begins a new page only once it is done with what it does for the old
  // one; the watch ends the old one's process when that keeps the engine working.
  if (use_ == Use::kShown && pageInProcess_ && use.alive) {
    waitingFor_ = address;
    waitFromMs_ = use.cpuMs;
  }
  pageInProcess_ = true;
  ++pagesInProcess_;
  // The empty page is not stopped: it ends by itself at once, and the engine never
  // reports the end of one stopped before it began (it goes on "loading" for good).
  if (webkit_web_view_is_loading(web) && !leftEmptyPage) webkit_web_view_stop_loading(web);
  // Until the new page has begun, the engine reports what it does for the page it
  // stops under the address asked for last: its end would pass for the new page's. So
  // the new page is asked for only once the view has reported the page before as
  // ended (LoadingChanged); a page whose process has ended reports nothing more.
  if (webkit_web_view_is_loading(web) && use.alive) {
    afterStop_ = address;
    return;
  }
  ToEngine([&] { view_->LoadURL(wxString::FromUTF8(address)); });
}

void ArticleBrowser::Watch() {
  if (spareEnded_) DropSpare();
  if (!view_ || (!watchMemory_ && pending_.empty() && waitingFor_.empty())) return;
  const ProcessUse use = OwnProcessUse();
  if (!use.alive) {
    // The engine's work cannot be told for a process not known (started out of the
    // view's own calls): the page has the clock's bound, several times over.
    if (use_ == Use::kShown && !pending_.empty() &&
        std::chrono::steady_clock::now() - askedAt_ >= kUnknownWorkBound) {
      LogLine(Who() + " ends its web process: the page was not shown within its time");
      EndView(ViewEnd::kTooSlow);
    }
    return;
  }
  if (watchMemory_ && use.residentKb > kMemoryBoundKb) {
    const std::string held = "it held " + std::to_string(use.residentKb / 1024) + " MB";
    // What the pages left before keep of the process counts against the page too: the
    // page is given up only when it needs more than the bound in a process of its own.
    if (use_ == Use::kShown && pagesInProcess_ > 1 && !currentPage_.empty()) {
      const std::string page = currentPage_;
      LeaveProcess(held + " with the pages before");
      StartLoad(page);
      return;
    }
    LogLine(Who() + " ends its web process: " + held);
    EndView(ViewEnd::kOutOfMemory);
    return;
  }
  if (use_ != Use::kShown) return;
  const pid_t current = process_->Current();
  const auto now = std::chrono::steady_clock::now();
  // Whether the engine still works: looked at every kIdleSpan.
  if (idleCheckCpuMs_ < 0 || idleCheckProcess_ != current) {
    idleCheckProcess_ = current;
    idleCheckCpuMs_ = use.cpuMs;
    idleCheckAt_ = now;
    engineIdle_ = false;
  } else if (now - idleCheckAt_ >= kIdleSpan) {
    engineIdle_ = use.cpuMs - idleCheckCpuMs_ < kIdleCpuMs;
    idleCheckCpuMs_ = use.cpuMs;
    idleCheckAt_ = now;
  }
  // The engine works on for the page left instead of beginning the one asked for.
  if (!waitingFor_.empty() && workProcess_ == current && use.cpuMs - waitFromMs_ >= kLeftPageWorkMs) {
    const std::string page = currentPage_;
    LeaveProcess("the previous page held up the next one");
    StartLoad(page);
    return;
  }
  if (pending_.empty()) return;
  // A page drawn by the engine whose frames the view shows like the page before (two
  // pages that look the same to the view, but not to the engine's own picture of them,
  // such as the boxes of blocked plug-ins that only that picture draws): once the
  // engine has drawn everything the view shows the new page.
  if (framesDrawn_) {
    if (engineIdle_) Shown();
    return;
  }
  if (WorkSince(workProcess_, workFromMs_, current, use) >= kShowWorkBoundMs) {
    LogLine(Who() + " ends its web process: the page was not shown within its time");
    EndView(ViewEnd::kTooSlow);
    return;
  }
  if (now - askedAt_ < std::chrono::milliseconds(kShowBoundMs)) return;
  auto* web = WEBKIT_WEB_VIEW(view_->GetNativeBackend());
  // A page parsed in a web process that still answers, in a view that cannot be seen,
  // is only not drawn because the engine draws no frame there: it counts as drawn. A
  // view on the screen still shows the page before until the engine's first frame of
  // the new one.
  if (parsed_ && webkit_web_view_get_is_web_process_responsive(web) && !Glue::OnScreen(web)) {
    pending_.clear();
    CancelFramePoll();
    if (drawn_) drawn_(true);
    return;
  }
  if (engineIdle_) {
    LogLine(Who() + " ends its web process: the page was not shown within its time");
    EndView(ViewEnd::kTooSlow);
  }
}

void ArticleBrowser::CancelAfterStop() {
  if (afterStopIdle_) g_source_remove(afterStopIdle_);
  afterStopIdle_ = 0;
  afterStop_.clear();
}

void ArticleBrowser::CancelFramePoll() {
  if (framePoll_) g_source_remove(framePoll_);
  framePoll_ = 0;
}

ArticleBrowser::Frame ArticleBrowser::ShownFrame() const {
  Frame frame;
  if (!view_) return frame;
  GtkWidget* widget = GTK_WIDGET(view_->GetNativeBackend());
  if (!gtk_widget_get_realized(widget)) return frame;
  const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  if (width <= 0 || height <= 0) return frame;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // The view's own drawing, as the toolkit asks for it. It is asked for directly: the
  // toolkit's gtk_widget_draw refuses a view whose new size is not laid out yet (a
  // window being resized), where the frame it holds is still the one to look at.
  gboolean handled = FALSE;
  g_signal_emit_by_name(widget, "draw", cr, &handled);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(static_cast<size_t>(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
      std::memcpy(&frame.pixels[static_cast<size_t>(y) * width], data + static_cast<size_t>(y) * stride,
                  static_cast<size_t>(width) * sizeof(uint32_t));
  }
  cairo_surface_destroy(surface);
  return frame;
}

// The new page's load is complete and the engine has drawn frames of it: it counts as
// drawn once the view itself no longer shows the frame it showed when the page was
// committed (or, for two pages that look the same, once the engine's picture of the new
// page looks like what the view shows). Until then the view is looked at again every
// 50 ms, within the page's bound.
void ArticleBrowser::CheckShown() {
  if (!view_ || pending_.empty()) return;
  auto* web = WEBKIT_WEB_VIEW(view_->GetNativeBackend());
  const Frame now = Glue::OnScreen(web) ? ShownFrame() : Frame{};
  if (now.pixels.empty() || now.width != before_.width || now.height != before_.height ||
      now.pixels != before_.pixels) {
    Shown();
    return;
  }
  if (!lookAsked_) {
    lookAsked_ = true;
    webkit_web_view_get_snapshot(web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 Glue::Looked, new Glue::PendingProbe{alive_, this, generation_});
  }
  if (!framePoll_) framePoll_ = g_timeout_add(50, Glue::PollShown, this);
}

void ArticleBrowser::Shown() {
  pending_.clear();
  CancelFramePoll();
  before_ = Frame{};
  // The spare view is made once the page is drawn, a moment later, so that its start
  // takes nothing from the page the user waits for.
  if (use_ == Use::kShown && !spare_ && !spareSoon_) spareSoon_ = g_timeout_add(300, Glue::MakeSpareSoon, this);
  if (drawn_) drawn_(true);
}

void ArticleBrowser::Parsed() {
  if (parsed_) return;
  parsed_ = true;
  ProbeDrawn();
}

// The page's document is parsed; once the engine has drawn frames of it, the view
// itself is looked at (CheckShown).
void ArticleBrowser::ProbeDrawn() {
  if (!view_) return;
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view_->GetNativeBackend()), kDrawnProbe, -1, nullptr,
                                                 kScriptWorld, nullptr, nullptr, Glue::Drawn,
                                                 new Glue::PendingProbe{alive_, this, generation_});
}

// The engine tells of the end at once, inside the call: that notice is the view's own.
void ArticleBrowser::TerminateOwn(wxWebView* view) {
  endingOurs_ = true;
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view->GetNativeBackend()));
  endingOurs_ = false;
}

void ArticleBrowser::ProcessGone() {
  CancelAfterStop();
  CancelFramePoll();
  pending_.clear();
  currentPage_.clear();
  waitingFor_.clear();
  ++generation_;
  watchMemory_ = false;
  pageInProcess_ = false;
  pagesInProcess_ = 0;
  pageGone_ = true;
  process_->Forget();
}

void ArticleBrowser::EndView(ViewEnd why) {
  if (!view_) return;
  ProcessGone();
  TerminateOwn(view_);
  if (ended_) ended_(why);
}

const std::string& ArticleBrowser::MarksScript() {
  static const std::string script(reinterpret_cast<const char*>(kArticleMarksScript[0].data), kArticleMarksScript[0].size);
  return script;
}

void ArticleBrowser::ScrollToEdge(bool end, bool field) {
  if (!view_ || pageGone_) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "edge", g_variant_new_string(end ? "end" : "start"));
  g_variant_builder_add(&args, "{sv}", "field", g_variant_new_string(field ? "yes" : ""));
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view_->GetNativeBackend()), kScrollToEdge, -1,
                                                 g_variant_builder_end(&args), kScriptWorld, nullptr, nullptr, nullptr,
                                                 nullptr);
}

void ArticleBrowser::RunMarks(const std::string& op, const std::string& requestJson,
                              std::function<void(const MarksResult&)> done) {
  if (!view_) return;
  static const std::string body = MarksScript() + "\nreturn cvMarks[op](document, JSON.parse(request));\n";
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "op", g_variant_new_string(op.c_str()));
  g_variant_builder_add(&args, "{sv}", "request", g_variant_new_string(requestJson.c_str()));
  auto* call = new PendingCall{alive_, std::move(done)};
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view_->GetNativeBackend()), body.c_str(),
                                                 static_cast<gssize>(body.size()), g_variant_builder_end(&args),
                                                 kScriptWorld, nullptr, nullptr, OnMarksDone, call);
}

}  // namespace cv
