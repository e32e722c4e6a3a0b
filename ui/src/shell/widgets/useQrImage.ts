// A text drawn as a QR image (error correction level M); none while drawing or when it fails.
import QRCode from "qrcode";
import { useEffect, useState } from "react";

export const QR_WIDTH = 240;

export function useQrImage(payload: string | null, margin = 1): string | null {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    setSrc(null);
    if (!payload) return;
    QRCode.toDataURL(payload, { width: QR_WIDTH, margin, errorCorrectionLevel: "M" }).then(
      (url) => current && setSrc(url),
      () => current && setSrc(null),
    );
    return () => {
      current = false;
    };
  }, [payload, margin]);
  return src;
}
