// The QR card: the own share code as a QR image for others to scan, and its reset, after which
// the old code finds nobody.
import { useEffect, useState } from "react";
import type { User } from "../../service/session";
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import { Sheet } from "../../widgets/Sheet";
import { QrImage } from "../../widgets/QrImage";
import { myShareCode, rotateShareCode } from "./profileApi";
import { shownName, userPayload } from "./profileRules";

type Code = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; code: string };

// Two modules of quiet zone: enough for readers, and the card stays compact.
const QR_MARGIN = 2;

export function QrCard({ user, onClose }: { user: User; onClose: () => void }) {
  const [code, setCode] = useState<Code>({ state: "loading" });
  const [rotating, setRotating] = useState(false);
  useEffect(() => {
    let open = true;
    myShareCode().then(
      (c) => open && setCode({ state: "ready", code: c }),
      (e) => open && setCode({ state: "failed", message: errorMessage(e, t("moments.opFail")) }),
    );
    return () => {
      open = false;
    };
  }, []);
  const payload = code.state === "ready" ? userPayload(code.code) : null;

  const rotate = async () => {
    setRotating(true);
    try {
      setCode({ state: "ready", code: await rotateShareCode() });
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
    } finally {
      setRotating(false);
    }
  };

  return (
    <Sheet onClose={onClose} className="qr-card">
      <div className="qr-name">{shownName(user)}</div>
      <div className="qr-box">
        {code.state === "loading" && <span className="qr-wait">…</span>}
        {code.state === "failed" && <span className="search-error">{code.message}</span>}
        <QrImage payload={payload} margin={QR_MARGIN} code={code.state === "ready" ? code.code : undefined} />
      </div>
      <div className="qr-line">
        {t("profile.vornIdLine", { id: user.username })}
        {code.state === "ready" && ` · ${code.code}`}
      </div>
      <div className="sheet-actions">
        <button type="button" className="btn-secondary" disabled={rotating || code.state === "loading"} onClick={() => void rotate()}>
          {t("qrcode.rotate")}
        </button>
        <button type="button" className="btn-primary" onClick={onClose}>
          {t("profile.close")}
        </button>
      </div>
    </Sheet>
  );
}
