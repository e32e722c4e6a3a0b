#pragma once

// Which of the web view's permission requests the page gets, kept free of GTK so the rule can
// be tested on its own.

namespace vorn::shell {

enum class PermissionKind {
  UserMedia,    // getUserMedia / getDisplayMedia; see the device flags
  DeviceInfo,   // the labels of enumerateDevices
  Geolocation,  // navigator.geolocation
  Clipboard,    // reading the clipboard from script
  Notification,
  PointerLock,
  MediaKeySystem,
  WebsiteDataAccess,
  Other,
};

struct PermissionAsk {
  PermissionKind kind = PermissionKind::Other;
  // For UserMedia: which devices the request is for.
  bool audio = false;
  bool video = false;
  bool display = false;
};

// The chat screens record voice (microphone), scan codes with the camera, share the position
// and copy text. Nothing else is granted: the host raises desktop notifications itself, and a
// request that includes the screen is refused even when it also asks for a microphone.
bool grant_permission(const PermissionAsk& ask);

}  // namespace vorn::shell
