import { setLanguage } from "./i18n";
import { compressImage, type ImageEnv, type Picture } from "./image";

afterEach(() => setLanguage("en-US"));

function env(decoded: { width: number; height: number } | "fail" | "hang", opts: { element?: boolean; blob?: boolean } = {}) {
  const surfaces: [number, number][] = [];
  const draws: [number, number][] = [];
  let encoded: [string, number] | null = null;
  const pic = (w: number, h: number): Picture => ({ width: w, height: h, source: {} as CanvasImageSource });
  const e: ImageEnv = {
    timeoutMs: 20,
    decodeBitmap: () =>
      decoded === "fail" ? Promise.reject(new Error("x")) : decoded === "hang" ? new Promise(() => {}) : Promise.resolve(pic(decoded.width, decoded.height)),
    decodeElement: () => (opts.element ? Promise.resolve(pic(640, 480)) : Promise.reject(new Error("y"))),
    surface: (w, h) => {
      surfaces.push([w, h]);
      return {
        source: {} as CanvasImageSource,
        draw: (_s, dw, dh) => void draws.push([dw, dh]),
        toBlob: async (type, q) => {
          encoded = [type, q];
          return opts.blob === false ? null : new Blob(["jpeg"], { type });
        },
      };
    },
  };
  return { e, surfaces, draws, encoded: () => encoded };
}

const file = new Blob([new Uint8Array(2048)], { type: "image/png" });

describe("compressImage", () => {
  it.each([
    ["5000 × 3000 is halved once, then scaled", { width: 5000, height: 3000 }, [[2500, 1500], [1280, 768]]],
    ["1000 × 800 keeps its size", { width: 1000, height: 800 }, [[1000, 800]]],
    ["9000 × 10 halves twice, never below 1 pixel", { width: 9000, height: 10 }, [[4500, 5], [2250, 3], [1280, 2]]],
  ])("%s", async (_n, size, expected) => {
    const t = env(size);
    const blob = await compressImage(file, t.e);
    expect(t.surfaces).toEqual(expected);
    expect(t.draws).toEqual(expected);
    expect(t.encoded()).toEqual(["image/jpeg", 0.82]);
    expect(blob.type).toBe("image/jpeg");
  });

  it("falls back to the image element when the bitmap decode times out", async () => {
    const t = env("hang", { element: true });
    await compressImage(file, t.e);
    expect(t.surfaces).toEqual([[640, 480]]);
  });

  it.each([
    ["nothing decodes", env("fail"), "无法解码此图片(image/png 2KB)——若为 HEIC 格式，请在相机设置中改用 JPEG/高效率关闭后重拍"],
    ["zero size", env({ width: 0, height: 300 }), "图片尺寸异常 image/png 2KB"],
    ["encoding gives nothing", env({ width: 300, height: 200 }, { blob: false }), "画布导出失败(原始300x200 image/png 2KB)"],
  ])("fails when %s, said in Chinese on a Chinese screen", async (_n, t, text) => {
    setLanguage("zh-CN");
    await expect(compressImage(file, t.e)).rejects.toThrow(new Error(text));
  });

  it.each([
    ["nothing decodes", env("fail"), "Can't decode this picture (image/png 2KB). If it is HEIC, set the camera to JPEG (Most Compatible) and take it again"],
    ["zero size", env({ width: 0, height: 300 }), "The picture's size is invalid: image/png 2KB"],
    ["encoding gives nothing", env({ width: 300, height: 200 }, { blob: false }), "Couldn't encode the picture (original 300x200 image/png 2KB)"],
  ])("fails when %s, said in English on an English screen", async (_n, t, text) => {
    setLanguage("en-US");
    await expect(compressImage(file, t.e)).rejects.toThrow(new Error(text));
  });

  it.each([
    ["zh-CN", "无法解码此图片(未知格式 1KB)"],
    ["en-US", "Can't decode this picture (unknown format 1KB)"],
  ] as const)("describes a file without a type as of unknown format (%s)", async (lang, text) => {
    setLanguage(lang);
    await expect(compressImage(new Blob([new Uint8Array(512)]), env("fail").e)).rejects.toThrow(text);
  });
});
