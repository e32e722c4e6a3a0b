// The scanner: a full-screen layer reading QR codes from the camera, with the code typed by hand
// where there is no camera (or when it is handier). A user's code opens their profile with the
// offer to add them; a group's code opens the join sheet.
import { useCallback, useId, useRef, useState, type KeyboardEvent } from "react";
import { errorMessage } from "../../base/errors";
import { ScanIcon } from "../../widgets/icons";
import { t } from "../../base/i18n";
import type { ShellActions } from "../../widgets/frame";
import { PageHeader } from "../../widgets/PageHeader";
import { inviteInfo, sendScanBeacon, userByCode } from "./profileApi";
import { MANUAL_CODE_MAX, manualCode, readPayload, SHARE_CODE_LENGTHS_TEXT } from "./profileRules";
import type { Decoded } from "./qrReader";
import { useQrCamera } from "./useQrCamera";
import { useLayer } from "../../widgets/useLayer";

interface Props {
  shell: ShellActions;
  onClose: () => void;
}

export function Scanner({ shell, onClose }: Props) {
  const video = useRef<HTMLVideoElement>(null);
  const [error, setError] = useState("");
  const [input, setInput] = useState("");
  const [looking, setLooking] = useState(false);
  // A code the service did not know is not asked about again on every following frame.
  const refused = useRef<string | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  const openUser = useCallback(
    (id: string) => {
      close.current();
      shell.openLayer("scannedUser", id);
    },
    [shell],
  );
  const openGroup = useCallback(
    (code: string) => {
      close.current();
      shell.openLayer("joinGroup", code);
    },
    [shell],
  );

  const onDecoded = useCallback(
    async ({ text, decoder }: Decoded) => {
      const payload = readPayload(text);
      if (!payload || text === refused.current) return false;
      if (payload.kind === "group") {
        openGroup(payload.code);
        return true;
      }
      sendScanBeacon(decoder);
      try {
        openUser((await userByCode(payload.code)).id);
        return true;
      } catch (e) {
        refused.current = text;
        setError(errorMessage(e, t("qrcode.invalid")));
        return false;
      }
    },
    [openGroup, openUser],
  );
  const phase = useQrCamera(video, onDecoded);

  const lookUp = async () => {
    const code = manualCode(input);
    if (!code || looking) return;
    setError("");
    setLooking(true);
    try {
      try {
        return openUser((await userByCode(code)).id);
      } catch {
        // Not a user's code; perhaps a group's.
      }
      try {
        await inviteInfo(code);
        openGroup(code);
      } catch (e) {
        setError(errorMessage(e, t("qrcode.invalid")));
      }
    } finally {
      setLooking(false);
    }
  };

  // A layer like every other (focus in and back, Tab kept inside); the app's back order closes it.
  const box = useRef<HTMLDivElement>(null);
  const layer = useLayer(box, () => close.current(), { initial: box, noBack: true });
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close.current();
      return;
    }
    layer.onKeyDown(e);
  };

  const titleId = useId();
  return (
    <div className="scanner" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} ref={box} onKeyDown={onKeyDown}>
      <PageHeader title={t("qrcode.scan")} titleId={titleId} onBack={() => close.current()} />
      <div className="scanner-body">
        {phase === "starting" && <div className="scanner-hint">…</div>}
        <div className={phase === "on" ? "scanner-view" : "scanner-view off"}>
          <video ref={video} muted playsInline aria-label={t("qrcode.scanHint")} />
          <div className="scanner-frame" aria-hidden="true" />
        </div>
        {phase === "on" && <div className="scanner-hint">{t("qrcode.scanHint")}</div>}
        {phase === "manual" && (
          <div className="scanner-disc" aria-hidden="true">
            <ScanIcon />
          </div>
        )}
        {phase === "manual" && <div className="scanner-hint">{t("qrcode.manualHint", { n: SHARE_CODE_LENGTHS_TEXT })}</div>}
        {phase !== "starting" && (
          <div className="scanner-manual">
            <input
              className="input"
              value={input}
              maxLength={MANUAL_CODE_MAX}
              placeholder={t("qrcode.manualPh")}
              aria-label={t("qrcode.manualPh")}
              autoCapitalize="off"
              autoCorrect="off"
              spellCheck={false}
              onChange={(e) => setInput(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.nativeEvent.isComposing) void lookUp();
              }}
            />
            <button type="button" className="btn-primary" disabled={looking} onClick={() => void lookUp()}>
              {looking ? "…" : t("qrcode.go")}
            </button>
          </div>
        )}
        {error && (
          <div className="scanner-error" role="alert">
            {error}
          </div>
        )}
      </div>
    </div>
  );
}
