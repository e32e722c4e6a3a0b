import QRCode from "qrcode";
import { vi } from "vitest";
import { decodePixels, makeFrameReader } from "./qrReader";

// The payload drawn as the QR card draws it, as the RGBA pixels of a camera frame: black modules
// on white with a quiet zone, each module `scale` pixels wide.
function framePixels(payload: string, scale = 4, margin = 4) {
  const qr = QRCode.create(payload, { errorCorrectionLevel: "M" });
  const n = qr.modules.size;
  const side = (n + 2 * margin) * scale;
  const data = new Uint8ClampedArray(side * side * 4).fill(255);
  for (let y = 0; y < side; y++)
    for (let x = 0; x < side; x++) {
      const mx = Math.floor(x / scale) - margin;
      const my = Math.floor(y / scale) - margin;
      if (mx >= 0 && my >= 0 && mx < n && my < n && qr.modules.get(my, mx)) {
        const i = (y * side + x) * 4;
        data[i] = data[i + 1] = data[i + 2] = 0;
      }
    }
  return { data, width: side, height: side };
}

describe("the software reader", () => {
  it("reads back what the QR card draws", () => {
    expect(decodePixels(framePixels("vorn-add:a1b2c3d4e5f6g7h8"))).toBe("vorn-add:a1b2c3d4e5f6g7h8");
  });

  it("reads a code drawn light on dark", () => {
    const p = framePixels("vorn-group:ab12cd34");
    for (let i = 0; i < p.data.length; i += 4) p.data[i] = p.data[i + 1] = p.data[i + 2] = 255 - p.data[i];
    expect(decodePixels(p)).toBe("vorn-group:ab12cd34");
  });

  it("finds nothing in a blank frame", () => {
    expect(decodePixels({ data: new Uint8ClampedArray(64 * 64 * 4).fill(255), width: 64, height: 64 })).toBeNull();
  });
});

describe("choosing the decoder", () => {
  const video = { videoWidth: 0, videoHeight: 0 } as HTMLVideoElement;

  it("uses the web view's detector, and the software reader from the first frame it fails on", async () => {
    const detect = vi.fn().mockResolvedValueOnce([{ rawValue: "vorn-group:ab12cd34" }]).mockRejectedValueOnce(new Error("gone"));
    class BarcodeDetector {
      static getSupportedFormats = async () => ["qr_code", "ean_13"];
      detect = detect;
    }
    const reader = await makeFrameReader({ BarcodeDetector });
    expect(await reader.read(video)).toEqual({ text: "vorn-group:ab12cd34", decoder: "native" });
    expect(await reader.read(video)).toBeNull();
    // The software reader waits for a frame with a size; the detector is not asked again.
    expect(await reader.read(video)).toBeNull();
    expect(detect).toHaveBeenCalledTimes(2);
  });

  it("passes over a detector that has no QR format", async () => {
    const detect = vi.fn();
    class BarcodeDetector {
      static getSupportedFormats = async () => ["ean_13"];
      detect = detect;
    }
    const reader = await makeFrameReader({ BarcodeDetector });
    expect(await reader.read(video)).toBeNull();
    expect(detect).not.toHaveBeenCalled();
  });
});
