// What the web view may do: navigation, new windows, permissions, the context menu, the page's
// script dialogs, and its settings.

#include <algorithm>
#include <array>
#include <string_view>

#include "desktop_session.h"
#include "permission_policy.h"
#include "ui_thread.h"
#include "url_policy.h"
#include "web_view_parts.h"
#include "windows_session.h"

namespace vorn::shell {

namespace {

std::string event_uri(HRESULT hr, LPWSTR uri) { return take_string(hr, uri); }

HRESULT on_navigation(WebUi::State& s, ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR raw = nullptr;
  const std::string target = event_uri(args->get_Uri(&raw), raw);
  switch (url_action(target, false)) {
    case UrlAction::Load:
      break;
    case UrlAction::OpenInSystem:
      args->put_Cancel(TRUE);
      s.hooks.open_in_system(target);
      break;
    case UrlAction::Refuse:
      args->put_Cancel(TRUE);
      break;
  }
  return S_OK;
}

// The program has one window: window.open and target=_blank never make a view; what may leave
// the program goes to the desktop.
HRESULT on_new_window(WebUi::State& s, ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  const std::string target = event_uri(args->get_Uri(&raw), raw);
  if (url_action(target, true) == UrlAction::OpenInSystem) s.hooks.open_in_system(target);
  return S_OK;
}

PermissionAsk describe(COREWEBVIEW2_PERMISSION_KIND kind) {
  PermissionAsk ask;
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      ask.kind = PermissionKind::UserMedia;
      ask.audio = true;
      break;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      ask.kind = PermissionKind::UserMedia;
      ask.video = true;
      break;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      ask.kind = PermissionKind::Geolocation;
      break;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      ask.kind = PermissionKind::Clipboard;
      break;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      ask.kind = PermissionKind::Notification;
      break;
    default:
      ask.kind = PermissionKind::Other;
      break;
  }
  return ask;
}

HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  args->put_State(grant_permission(describe(kind)) ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                   : COREWEBVIEW2_PERMISSION_STATE_DENY);
  return S_OK;
}

// The page draws its own menus. The web view's menu is offered only where the user edits or
// has selected text, and only with its editing items: a reload there would restart the UI,
// and "save as", "print" or "inspect" have no place in a messenger.
constexpr std::array<std::wstring_view, 8> kEditingItems = {
    L"cut", L"copy", L"paste", L"pasteAndMatchStyle", L"selectAll", L"undo", L"redo", L"emoji"};

HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuTarget> target;
  BOOL editable = FALSE, selection = FALSE;
  if (SUCCEEDED(args->get_ContextMenuTarget(&target)) && target) {
    target->get_IsEditable(&editable);
    target->get_HasSelection(&selection);
  }
  if (!editable && !selection) return args->put_Handled(TRUE);
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(&items)) || !items) return args->put_Handled(TRUE);
  UINT32 count = 0;
  items->get_Count(&count);
  for (UINT32 i = count; i-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(i, &item)) || !item) continue;
    LPWSTR raw = nullptr;
    const HRESULT hr = item->get_Name(&raw);
    const std::wstring name = SUCCEEDED(hr) && raw != nullptr ? raw : L"";
    CoTaskMemFree(raw);
    if (std::find(kEditingItems.begin(), kEditingItems.end(), name) == kEditingItems.end())
      items->RemoveValueAtIndex(i);
  }
  return S_OK;
}

// alert and confirm as the program's own message boxes, titled with its name rather than the
// page's address. The box runs a message loop of its own, which must not run inside the view's
// event: the event is deferred, and the box opens from the window thread's queue.
HRESULT on_script_dialog(WebUi::State& s, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  args->get_Kind(&kind);
  LPWSTR raw = nullptr;
  std::string message = take_string(args->get_Message(&raw), raw);
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(&deferral))) return S_OK;
  ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> kept(args);
  HWND owner = s.window;
  run_on_ui([kept, deferral, kind, owner, message = std::move(message)] {
    switch (kind) {
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
        message_box(owner, message, BoxKind::Information);
        kept->Accept();
        break;
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
      case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
        if (message_box(owner, message, BoxKind::Question, true)) kept->Accept();
        break;
      default:
        // The UI asks for text in its own forms; a prompt() gets null, as if cancelled.
        break;
    }
    deferral->Complete();
  });
  return S_OK;
}

template <class Args, class Fn>
auto with_state(std::weak_ptr<WebUi::State> weak, Fn fn) {
  return [weak, fn](ICoreWebView2*, Args* args) -> HRESULT {
    if (auto s = weak.lock()) return fn(*s, args);
    return S_OK;
  };
}

}  // namespace

HRESULT connect_policies(WebUi::State& s) {
  std::weak_ptr<WebUi::State> weak = s.weak_from_this();
  EventRegistrationToken token{};
  HRESULT hr = s.view->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          with_state<ICoreWebView2NavigationStartingEventArgs>(weak, on_navigation))
          .Get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = s.view->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          with_state<ICoreWebView2NewWindowRequestedEventArgs>(weak, on_new_window))
          .Get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = s.view->add_PermissionRequested(
      handler<ICoreWebView2PermissionRequestedEventHandler>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            return on_permission(args);
          })
          .Get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = s.view->add_ScriptDialogOpening(
      handler<ICoreWebView2ScriptDialogOpeningEventHandler>(
          IID_ICoreWebView2ScriptDialogOpeningEventHandler,
          with_state<ICoreWebView2ScriptDialogOpeningEventArgs>(weak, on_script_dialog))
          .Get(),
      &token);
  if (FAILED(hr)) return hr;
  // Older runtimes have no context-menu event; their menu then stays as it is.
  ComPtr<ICoreWebView2_11> view11;
  if (query(s.view, IID_ICoreWebView2_11, view11)) {
    view11->add_ContextMenuRequested(
        handler<ICoreWebView2ContextMenuRequestedEventHandler>(
            IID_ICoreWebView2ContextMenuRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
              return on_context_menu(args);
            })
            .Get(),
        &token);
  }
  return S_OK;
}

HRESULT apply_settings(ICoreWebView2* view) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = view->get_Settings(&settings);
  if (FAILED(hr)) return hr;
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  // F5, Ctrl+R, Ctrl+P, Ctrl+F and the like would reload, print or search the app as a page;
  // clipboard and editing keys keep working.
  ComPtr<ICoreWebView2Settings3> settings3;
  if (query(settings, IID_ICoreWebView2Settings3, settings3))
    settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  // Sign-in forms are the service's; the browser's password store has no place in them.
  ComPtr<ICoreWebView2Settings4> settings4;
  if (query(settings, IID_ICoreWebView2Settings4, settings4)) {
    settings4->put_IsPasswordAutosaveEnabled(FALSE);
    settings4->put_IsGeneralAutofillEnabled(FALSE);
  }
  return S_OK;
}

}  // namespace vorn::shell
