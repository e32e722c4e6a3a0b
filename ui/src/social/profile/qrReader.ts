// Reading QR codes from camera frames: the web view's own barcode detector where it has one for
// QR codes, else (and from the first frame the detector fails on) the software reader on the
// frame's pixels drawn into a hidden canvas.
import jsQR from "jsqr";

export const NATIVE_DECODER = "native";
export const SOFTWARE_DECODER = "jsqr";

export interface Decoded {
  text: string;
  decoder: string;
}

interface Detector {
  detect(source: CanvasImageSource): Promise<{ rawValue: string }[]>;
}

interface DetectorClass {
  new (options: { formats: string[] }): Detector;
  getSupportedFormats?: () => Promise<string[]>;
}

export interface Pixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

// The software reader on one frame's RGBA pixels; light-on-dark codes are read too.
export function decodePixels(p: Pixels): string | null {
  const found = jsQR(p.data, p.width, p.height, { inversionAttempts: "attemptBoth" });
  return found ? found.data : null;
}

async function nativeDetector(scope: { BarcodeDetector?: unknown }): Promise<Detector | null> {
  const Cls = scope.BarcodeDetector as DetectorClass | undefined;
  if (typeof Cls !== "function") return null;
  try {
    if (Cls.getSupportedFormats && !(await Cls.getSupportedFormats()).includes("qr_code")) return null;
    return new Cls({ formats: ["qr_code"] });
  } catch {
    return null;
  }
}

export interface FrameReader {
  read(video: HTMLVideoElement): Promise<Decoded | null>;
}

export async function makeFrameReader(scope: { BarcodeDetector?: unknown } = window as never): Promise<FrameReader> {
  let detector = await nativeDetector(scope);
  let canvas: HTMLCanvasElement | null = null;
  let ctx: CanvasRenderingContext2D | null = null;

  const software = (video: HTMLVideoElement): Decoded | null => {
    const width = video.videoWidth;
    const height = video.videoHeight;
    if (!width || !height) return null;
    canvas ??= document.createElement("canvas");
    ctx ??= canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    ctx.drawImage(video, 0, 0, width, height);
    const text = decodePixels(ctx.getImageData(0, 0, width, height));
    return text === null ? null : { text, decoder: SOFTWARE_DECODER };
  };

  return {
    async read(video) {
      if (detector) {
        try {
          const codes = await detector.detect(video);
          const text = codes.find((c) => typeof c.rawValue === "string")?.rawValue;
          return text === undefined ? null : { text, decoder: NATIVE_DECODER };
        } catch {
          detector = null;
          return null;
        }
      }
      return software(video);
    },
  };
}
