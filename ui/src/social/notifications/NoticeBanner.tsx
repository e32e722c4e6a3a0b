// The operator notice at the top of the window: tapping it opens its web address and hides it,
// the close button only hides it.
import type { AdminNotice } from "../../host/events";
import { t } from "../../base/i18n";
import { openWebAddress } from "./openAddress";

export function NoticeBanner({ notice, onClose }: { notice: AdminNotice; onClose: () => void }) {
  const open = () => {
    openWebAddress(notice.target_url);
    onClose();
  };
  return (
    <div className="notice-banner" role="status">
      <button type="button" className="notice-body" onClick={open}>
        <span className="notice-title">{notice.title || "📢 Vorn"}</span>
        {notice.text && <span className="notice-text">{notice.text}</span>}
      </button>
      <button type="button" className="notice-close" aria-label={t("profile.close")} onClick={onClose}>
        ✕
      </button>
    </div>
  );
}
