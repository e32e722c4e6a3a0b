// Files for the service: uploads with their progress, and the address a stored media path is
// shown from (the host's cache when it has the file).
import { t } from "../base/i18n";
import { host } from "../host/bridge";
import { abortError, BASE, failedAnswer, readBody, TimeoutError } from "./api";
import { getToken } from "./session";

// An upload fails when no byte moved for this long, however long it takes in all.
export const UPLOAD_STALL_MS = 20_000;

export interface UploadOptions {
  // Share of the bytes sent so far, 0 to 1; called as they move.
  onProgress?: (share: number) => void;
  signal?: AbortSignal;
  stallMs?: number;
}

// The request goes out through XMLHttpRequest, the web view's only way to see an upload's
// progress: a slow upload goes on as long as bytes move, a stalled one fails.
export async function uploadBlob(blob: Blob, kind: "image" | "voice" | "file", ext?: string, opts: UploadOptions = {}): Promise<string> {
  let path = `/api/files?kind=${kind}`;
  if (ext) path += `&ext=${encodeURIComponent(ext)}`;
  const token = await getToken();
  const stallMs = opts.stallMs ?? UPLOAD_STALL_MS;
  const { status, text } = await new Promise<{ status: number; text: string }>((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const end = () => {
      clearTimeout(timer);
      opts.signal?.removeEventListener("abort", onAbort);
    };
    const fail = (e: Error) => {
      end();
      xhr.abort();
      reject(e);
    };
    const onAbort = () => fail(abortError());
    const moved = () => {
      clearTimeout(timer);
      timer = setTimeout(() => fail(new TimeoutError(t("svc.uploadStalled"))), stallMs);
    };
    if (opts.signal?.aborted) return reject(abortError());
    opts.signal?.addEventListener("abort", onAbort);
    xhr.open("POST", BASE + path);
    if (token) xhr.setRequestHeader("Authorization", `Bearer ${token}`);
    xhr.upload.onprogress = (e) => {
      moved();
      if (e.lengthComputable && e.total > 0) opts.onProgress?.(Math.min(1, e.loaded / e.total));
    };
    xhr.onprogress = moved;
    xhr.onload = () => {
      end();
      resolve({ status: xhr.status, text: xhr.responseText });
    };
    xhr.onerror = () => {
      end();
      reject(new TypeError(t("ui.uploadFail")));
    };
    moved();
    xhr.send(blob);
  });
  const res = new Response(text, { status: status === 0 ? 599 : status });
  const body = await readBody(res);
  if (!res.ok) throw failedAnswer(body, res.status, () => `${t("ui.uploadFail")} HTTP ${res.status}`);
  return String(body.url ?? "");
}

export function mediaSrc(path: string): string {
  return path.startsWith("http") ? path : BASE + path;
}

// A cached file's path as the window's asset address, every segment percent-encoded.
export function assetUrl(filePath: string): string {
  return "asset://localhost/" + filePath.replace(/^\/+/, "").split("/").map(encodeURIComponent).join("/");
}

const mediaMemo = new Map<string, string>();

export async function resolveMediaSrc(path: string): Promise<string> {
  const known = mediaMemo.get(path);
  if (known) return known;
  try {
    const local = await host.getCachedMedia(path);
    if (local) {
      const url = assetUrl(local);
      mediaMemo.set(path, url);
      return url;
    }
  } catch {
    // Served from the service instead.
  }
  return mediaSrc(path);
}
