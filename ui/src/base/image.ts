// Shrinks a picture before upload: at most 1,280 pixels on the longer side, JPEG 0.82. Very large
// pictures are halved first so the final scaling never works on an unbounded canvas.
import { t } from "./i18n";

export interface Picture {
  width: number;
  height: number;
  source: CanvasImageSource;
  close?: () => void;
}

export interface Surface {
  draw(source: CanvasImageSource, width: number, height: number): void;
  source: CanvasImageSource;
  toBlob(type: string, quality: number): Promise<Blob | null>;
}

// The web view facilities compressImage uses; tests pass their own.
export interface ImageEnv {
  decodeBitmap(file: Blob): Promise<Picture>;
  decodeElement(file: Blob): Promise<Picture>;
  surface(width: number, height: number): Surface;
  timeoutMs: number;
}

export const browserImageEnv: ImageEnv = {
  timeoutMs: 5000,
  async decodeBitmap(file) {
    const bmp = await createImageBitmap(file);
    return { width: bmp.width, height: bmp.height, source: bmp, close: () => bmp.close() };
  },
  decodeElement(file) {
    return new Promise((resolve, reject) => {
      const url = URL.createObjectURL(file);
      const img = new Image();
      img.onload = () => {
        URL.revokeObjectURL(url);
        resolve({ width: img.naturalWidth, height: img.naturalHeight, source: img });
      };
      img.onerror = () => {
        URL.revokeObjectURL(url);
        reject(new Error("image element failed"));
      };
      img.src = url;
    });
  },
  surface(width, height) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    return {
      source: canvas,
      draw(source, w, h) {
        const ctx = canvas.getContext("2d");
        if (!ctx) return;
        // JPEG keeps no transparency: see-through parts would turn black without a white ground.
        ctx.fillStyle = "#fff";
        ctx.fillRect(0, 0, w, h);
        ctx.drawImage(source, 0, 0, w, h);
      },
      toBlob: (type, quality) => new Promise((res) => canvas.toBlob(res, type, quality)),
    };
  },
};

function describe(file: Blob): string {
  return `${file.type || t("image.unknownType")} ${Math.round(file.size / 1024)}KB`;
}

// Its failure is never shown: a decode that takes too long falls back to the image element.
function withTimeout<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`bitmap decode timed out (${ms} ms)`)), ms);
    p.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

export async function compressImage(file: Blob, env: ImageEnv = browserImageEnv): Promise<Blob> {
  const desc = describe(file);
  let pic: Picture;
  try {
    pic = await withTimeout(env.decodeBitmap(file), env.timeoutMs);
  } catch {
    try {
      pic = await env.decodeElement(file);
    } catch {
      throw new Error(t("image.undecodable", { desc }));
    }
  }
  const { width, height } = pic;
  if (!width || !height) {
    pic.close?.();
    throw new Error(t("image.badSize", { desc }));
  }
  let w = width;
  let h = height;
  let current: CanvasImageSource = pic.source;
  let release = pic.close;
  while (Math.max(w, h) > 4096) {
    w = Math.max(1, Math.round(w / 2));
    h = Math.max(1, Math.round(h / 2));
    const half = env.surface(w, h);
    half.draw(current, w, h);
    release?.();
    release = undefined;
    current = half.source;
  }
  const factor = Math.min(1, 1280 / Math.max(w, h));
  const fw = Math.round(w * factor);
  const fh = Math.round(h * factor);
  const out = env.surface(fw, fh);
  out.draw(current, fw, fh);
  release?.();
  const blob = await out.toBlob("image/jpeg", 0.82);
  if (!blob) throw new Error(t("image.encodeFail", { w: width, h: height, desc }));
  return blob;
}
