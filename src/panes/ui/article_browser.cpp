#include "panes/ui/article_browser.h"

#include <webkit2/webkit2.h>
#include <wx/utils.h>

#include <vector>

#include "platform/embedded_file.h"

namespace cv {

extern const EmbeddedFile kArticleMarksScript[];

namespace {

// The script world of the program's own scripts: the page cannot see into it.
constexpr const char* kScriptWorld = "clipvane";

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
  static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    NavigationRequest request;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    request.address = uri ? uri : "";
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    request.userClick = (kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED) &&
                        webkit_navigation_action_is_user_gesture(action);
    request.reload = kind == WEBKIT_NAVIGATION_TYPE_RELOAD;
    request.redirect = webkit_navigation_action_is_redirect(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // A new window is never opened here: the user's web links go to the desktop's browser.
      if (request.userClick && IsWebAddress(request.address)) wxLaunchDefaultBrowser(wxString::FromUTF8(uri));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (self->navigation_ && self->navigation_(request)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean ContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                              gpointer data) {
    auto* self = static_cast<ArticleBrowser*>(data);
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

  gulong policyHandler = 0;
  gulong menuHandler = 0;
};

ArticleBrowser::ArticleBrowser(wxWindow* parent, wxWindowID id)
    : alive_(std::make_shared<bool>(true)), glue_(std::make_unique<Glue>()) {
  view_ = wxWebView::New(parent, id, wxWebViewDefaultURLStr, wxDefaultPosition, wxDefaultSize, wxWebViewBackendWebKit,
                         wxBORDER_NONE);
  auto* web = WEBKIT_WEB_VIEW(view_->GetNativeBackend());
  WebKitSettings* settings = webkit_web_view_get_settings(web);
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
  webkit_settings_set_default_charset(settings, "windows-1252");
  glue_->policyHandler = g_signal_connect(web, "decide-policy", G_CALLBACK(Glue::DecidePolicy), this);
  glue_->menuHandler = g_signal_connect(web, "context-menu", G_CALLBACK(Glue::ContextMenu), this);
}

ArticleBrowser::~ArticleBrowser() {
  *alive_ = false;
  if (view_ && view_->GetNativeBackend()) {
    auto* web = WEBKIT_WEB_VIEW(view_->GetNativeBackend());
    if (glue_->policyHandler) g_signal_handler_disconnect(web, glue_->policyHandler);
    if (glue_->menuHandler) g_signal_handler_disconnect(web, glue_->menuHandler);
  }
}

const std::string& ArticleBrowser::MarksScript() {
  static const std::string script(reinterpret_cast<const char*>(kArticleMarksScript[0].data), kArticleMarksScript[0].size);
  return script;
}

void ArticleBrowser::RunMarks(const std::string& op, const std::string& requestJson,
                              std::function<void(const MarksResult&)> done) {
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
