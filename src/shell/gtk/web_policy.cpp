// What the web view may do: navigation, new windows, permissions, the context menu, settings.

#include "linux_session.h"
#include "permission_policy.h"
#include "url_policy.h"
#include "web_view_parts.h"

namespace vorn::shell {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* state = static_cast<WebUi::State*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  switch (url_action(target, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    case UrlAction::Load:
      webkit_policy_decision_use(decision);
      break;
    case UrlAction::OpenInSystem:
      webkit_policy_decision_ignore(decision);
      state->hooks.open_in_system(target);
      break;
    case UrlAction::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// window.open asks for a new web view without a policy decision first. The program has one
// window, so the address is treated like a link with target=_blank and no view is made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* state = static_cast<WebUi::State*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (url_action(target, true) == UrlAction::OpenInSystem) state->hooks.open_in_system(target);
  return nullptr;
}

PermissionAsk describe(WebKitPermissionRequest* request) {
  PermissionAsk ask;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    ask.kind = PermissionKind::UserMedia;
    ask.audio = webkit_user_media_permission_is_for_audio_device(media);
    ask.video = webkit_user_media_permission_is_for_video_device(media);
    ask.display = webkit_user_media_permission_is_for_display_device(media);
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::DeviceInfo;
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::Geolocation;
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::Clipboard;
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::Notification;
  } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::PointerLock;
  } else if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::MediaKeySystem;
  } else if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::WebsiteDataAccess;
  }
  return ask;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (grant_permission(describe(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// The page draws its own menus. WebKit's own menu is offered only where the user edits or has
// selected text (cut, copy, paste), and never with its navigation items: a reload there would
// restart the whole UI.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit) &&
      !webkit_hit_test_result_context_is_selection(hit)) {
    return TRUE;
  }
  std::vector<WebKitContextMenuItem*> navigation;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        navigation.push_back(item);
        break;
      default:
        break;
    }
  }
  for (auto* item : navigation) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void connect_policies(WebKitWebView* view, WebUi::State* state) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);
  g_signal_connect(view, "create", G_CALLBACK(on_create), state);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), state);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

GObjectPtr<WebKitSettings> make_settings() {
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
  // window.open after an await has lost its user gesture; it still only reaches the opener.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  // Without a graphics processor WebKit would still composite and paint through GL, which is
  // then a software rasterizer compiling shaders on the CPU: the first frame came later and the
  // web process held more memory than painting the page on the CPU directly.
  if (!has_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace vorn::shell
