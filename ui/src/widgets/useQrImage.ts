// A text drawn as a QR picture (error correction level M) into a canvas of the page. The pixels
// are drawn by script, so the picture needs no data: or blob: address: the window's content
// security policy allows images from its own files, the service and the media cache only.
import QRCode from "qrcode";
import { useEffect, useState, type RefObject } from "react";

export const QR_WIDTH = 240;

// Whether the picture is drawn; false while drawing, without a text, or when it failed.
export function useQrImage(canvas: RefObject<HTMLCanvasElement | null>, payload: string | null, margin = 1): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    let current = true;
    setDrawn(false);
    const el = canvas.current;
    if (!payload || !el) return;
    QRCode.toCanvas(el, payload, { width: QR_WIDTH, margin, errorCorrectionLevel: "M" }).then(
      () => current && setDrawn(true),
      () => current && setDrawn(false),
    );
    return () => {
      current = false;
    };
  }, [canvas, payload, margin]);
  return drawn;
}
