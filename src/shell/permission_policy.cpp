#include "permission_policy.h"

namespace vorn::shell {

bool grant_permission(const PermissionAsk& ask) {
  switch (ask.kind) {
    case PermissionKind::UserMedia:
      return (ask.audio || ask.video) && !ask.display;
    case PermissionKind::DeviceInfo:
    case PermissionKind::Geolocation:
    case PermissionKind::Clipboard:
      return true;
    case PermissionKind::Notification:
    case PermissionKind::PointerLock:
    case PermissionKind::MediaKeySystem:
    case PermissionKind::WebsiteDataAccess:
    case PermissionKind::Other:
      return false;
  }
  return false;
}

}  // namespace vorn::shell
