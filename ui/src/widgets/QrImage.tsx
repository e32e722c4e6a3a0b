// A QR picture of a text, named by the text for screen readers; it takes its place only once drawn.
import { useRef } from "react";
import { QR_WIDTH, useQrImage } from "./useQrImage";

interface Props {
  payload: string | null;
  margin?: number;
  className?: string;
  // The code the picture carries, for those who read it back (tests, the scanner's checks).
  code?: string;
}

export function QrImage({ payload, margin, className, code }: Props) {
  const ref = useRef<HTMLCanvasElement>(null);
  const drawn = useQrImage(ref, payload, margin);
  return (
    <canvas
      ref={ref}
      className={className}
      role="img"
      aria-label={payload ?? undefined}
      data-code={code}
      data-drawn={drawn ? "true" : undefined}
      hidden={!payload || !drawn}
      style={{ width: QR_WIDTH, height: QR_WIDTH }}
    />
  );
}
