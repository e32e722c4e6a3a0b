// The invite sheet: the code as a QR image and a web link, with copying, and for the owner the
// approval switch, which makes a new code.
import { BASE } from "../../service/api";
import { t } from "../../base/i18n";
import { copyText } from "../../widgets/clipboard";
import { Sheet } from "../../widgets/Sheet";
import { showToast } from "../../widgets/Toast";
import { QrImage } from "../../widgets/QrImage";
import type { Invite } from "./groupsApi";
import { inviteLink, invitePayload } from "./groupsRules";

interface Props {
  invite: Invite;
  groupName: string | null;
  owner: boolean;
  // A new code is being made: the switch waits for it.
  busy?: boolean;
  onApproval: (needApproval: boolean) => void;
  onClose: () => void;
}

export function InviteSheet({ invite, groupName, owner, busy = false, onApproval, onClose }: Props) {
  const link = inviteLink(BASE, invite.code);
  const copy = copyText;
  return (
    <Sheet onClose={onClose} stacked className="invite-sheet">
      <div className="sheet-title">{"📋 " + t("group.inviteTitle")}</div>
      <QrImage className="invite-qr" payload={invitePayload(invite.code)} />
      <div className="invite-link" data-code={invite.code}>
        {link}
      </div>
      <div className="sheet-actions">
        <button
          type="button"
          className="btn-secondary"
          onClick={() => {
            // Where the clipboard refuses, the link is shown to copy by hand.
            void copy(link).then((ok) => (ok ? showToast(t("ui.copied")) : window.alert(link)));
          }}
        >
          {t("group.inviteCopyLink")}
        </button>
        <button
          type="button"
          className="btn-primary"
          onClick={() => {
            const text = t("group.inviteText", { name: groupName || "Vorn", url: link });
            void copy(text).then((ok) => (ok ? showToast(t("ui.copied")) : window.alert(text)));
          }}
        >
          {t("group.inviteCopyText")}
        </button>
      </div>
      {owner && (
        <label className="check-line">
          <input type="checkbox" checked={invite.need_approval} disabled={busy} onChange={(e) => onApproval(e.target.checked)} />
          {t("group.inviteApproval")}
        </label>
      )}
    </Sheet>
  );
}
