// The UI service client: host commands through the bridge, and the service requests the web UI
// makes itself. The session token is never cached here; every request reads it from the host.
import { host } from "../host/bridge";
import { bracketed, t } from "../base/i18n";

export const BASE: string = __VORN_SERVICE_ORIGIN__.replace(/\/+$/, "");
export const BUILD = "20261202-g11";

export interface User {
  id: string;
  username: string;
  nickname?: string | null;
  avatar_url?: string | null;
  gender?: string | null;
  region?: string | null;
  phone?: string | null;
  signature?: string | null;
}

export interface AuthAnswer {
  token: string;
  user: User;
}

// What the page does when a session ends by force; replaced in tests.
export const page = {
  alert: (text: string) => window.alert(text),
  reload: () => window.location.reload(),
};

// ---- the stored session -------------------------------------------------------------------

export async function getToken(): Promise<string | null> {
  const t = await host.kvGet("token");
  return t ? t : null;
}

export async function hasToken(): Promise<boolean> {
  return (await getToken()) !== null;
}

export async function currentUser(): Promise<User | null> {
  return parseUser(await host.kvGet("user"));
}

// The stored `user` entry.
export function parseUser(raw: string | null): User | null {
  return raw ? (JSON.parse(raw) as User) : null;
}

export function setCurrentUser(user: User): Promise<null> {
  return host.kvSet("user", JSON.stringify(user));
}

export function currentUserId(user: User | null): string {
  return user && typeof user.id === "string" ? user.id : "";
}

// ---- the forced end of a session ----------------------------------------------------------

let reloginStarted = false;

// Once per page: several requests failing with 401 together end the session once.
export async function forceRelogin(reason?: string): Promise<void> {
  if (reloginStarted) return;
  reloginStarted = true;
  let signedIn = false;
  try {
    signedIn = !!(await host.kvGet("user"));
  } catch {
    signedIn = false;
  }
  try {
    await host.logout();
  } catch {
    // The page reloads into the sign-in screen either way.
  }
  const text = signedIn ? t("ui.sessionExpired") : t("ui.signInFirst");
  page.alert(reason ? `${text}${bracketed(reason)}` : text);
  page.reload();
}

// ---- the three request forms ---------------------------------------------------------------

export interface RequestOptions {
  method?: string;
  body?: unknown;
  headers?: Record<string, string>;
  // The caller's end of interest (a newer load, a closed screen): the request is dropped.
  signal?: AbortSignal;
}

// A JSON call that has not answered, body included, by then has failed: a stalled service must not
// leave a screen loading or a button disabled for good.
export const REQUEST_TIMEOUT_MS = 15_000;
// An upload fails when no byte moved for this long, however long it takes in all.
export const UPLOAD_STALL_MS = 20_000;

/** A request that got no answer in time (or an upload that stopped moving). */
export class TimeoutError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "TimeoutError";
  }
}

/**
 * A non-success answer: the status stays readable for those who decide by it (401, 404). When the
 * answer carried no text of its own, the message is the caller's fallback, written by the UI in
 * the user's language: `fromService` is false and the text is shown as it is, not as the
 * service's words.
 */
export class ServiceError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly fromService = true,
  ) {
    super(message);
    this.name = "ServiceError";
  }
}

const abortError = () => new DOMException("The request was dropped", "AbortError");

// Runs `work` with a signal that ends when the caller's does or when `ms` pass. It settles when the
// time is up even if the work ignores its signal.
export function withDeadline<T>(ms: number, caller: AbortSignal | undefined, work: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const ctl = new AbortController();
  return new Promise<T>((resolve, reject) => {
    const finish = () => {
      clearTimeout(timer);
      caller?.removeEventListener("abort", onAbort);
    };
    const onAbort = () => {
      finish();
      ctl.abort();
      reject(abortError());
    };
    const timer = setTimeout(() => {
      finish();
      ctl.abort();
      reject(new TimeoutError(t("svc.timedOut")));
    }, ms);
    if (caller?.aborted) return onAbort();
    caller?.addEventListener("abort", onAbort);
    // Stays after the work settled: a response whose body is still being read is dropped with it.
    caller?.addEventListener("abort", () => ctl.abort(), { once: true });
    work(ctl.signal).then(
      (v) => {
        finish();
        resolve(v);
      },
      (e) => {
        finish();
        reject(e);
      },
    );
  });
}

function bodyText(body: unknown): string | undefined {
  return body === undefined ? undefined : JSON.stringify(body);
}

// Even a caller that reads the answer itself gets one within the time limit.
const send = (path: string, opts: RequestOptions, headers: Record<string, string>) =>
  withDeadline(REQUEST_TIMEOUT_MS, opts.signal, (signal) =>
    fetch(BASE + path, { method: opts.method ?? "GET", headers, body: bodyText(opts.body), signal }),
  );

// Token required; a missing token or a 401 ends the session.
export async function authedRequest(path: string, opts: RequestOptions = {}): Promise<Response> {
  const token = await getToken();
  if (!token) {
    void forceRelogin(path);
    throw new Error(t("ui.notSignedIn", { path }));
  }
  const res = await send(path, opts, { "Content-Type": "application/json", Authorization: `Bearer ${token}`, ...opts.headers });
  if (res.status === 401) void forceRelogin(path);
  return res;
}

// Token sent when there is one; a 401 is an ordinary failure.
export async function plainRequest(path: string, opts: RequestOptions = {}): Promise<Response> {
  const token = await getToken();
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (opts.body !== undefined) headers["Content-Type"] = "application/json";
  return send(path, opts, { ...headers, ...opts.headers });
}

export async function anonRequest(path: string, opts: RequestOptions = {}): Promise<Response> {
  const headers: Record<string, string> = {};
  if (opts.body !== undefined) headers["Content-Type"] = "application/json";
  return send(path, opts, { ...headers, ...opts.headers });
}

export type Json = Record<string, unknown>;

// A body that is not JSON (or not an object) counts as an empty object.
export async function readBody(res: Response): Promise<Json> {
  try {
    const v: unknown = JSON.parse(await res.text());
    return v && typeof v === "object" && !Array.isArray(v) ? (v as Json) : {};
  } catch {
    return {};
  }
}

export function errorText(body: Json, fallback: string): string {
  return serviceSaid(body) ?? fallback;
}

// The answer's own `error` text, if it has one.
const serviceSaid = (body: Json): string | null => (typeof body.error === "string" && body.error !== "" ? body.error : null);

// The failure for a non-success answer: the service's text, or else the fallback as the UI's own.
function failedAnswer(body: Json, status: number, fallback: () => string): ServiceError {
  const said = serviceSaid(body);
  return said !== null ? new ServiceError(said, status) : new ServiceError(fallback(), status, false);
}

export const httpStatus = (res: Response) => `HTTP ${res.status}`;

// Sends, reads the body, and fails with the body's error or the fallback.
export async function answer(res: Response, fallback: string | ((res: Response) => string)): Promise<Json> {
  const body = await readBody(res);
  if (res.ok) return body;
  throw failedAnswer(body, res.status, () => (typeof fallback === "string" ? fallback : fallback(res)));
}

type Form = (path: string, opts?: RequestOptions) => Promise<Response>;

// One request of a form and its answer read, bounded as a whole (the token read, the send and the
// body).
const bounded = (form: Form, path: string, fallback: string | ((r: Response) => string), opts: RequestOptions = {}) =>
  withDeadline(REQUEST_TIMEOUT_MS, opts.signal, async (signal) => answer(await form(path, { ...opts, signal }), fallback));

// The request forms each area's service operations are written in: the request, then its answer
// read, failing with the service's `error` text or the fallback.
export const authed = (path: string, fallback: string | ((r: Response) => string), opts?: RequestOptions) =>
  bounded(authedRequest, path, fallback, opts);
export const plain = (path: string, opts?: RequestOptions) => bounded(plainRequest, path, httpStatus, opts);
export const anon = (path: string, opts?: RequestOptions) => bounded(anonRequest, path, httpStatus, opts);

// A path segment from outside text: "/", "?" and "#" must not change which resource is asked.
export const seg = encodeURIComponent;
export const list = (v: unknown): Json[] => (Array.isArray(v) ? (v as Json[]) : []);

// ---- sign-in --------------------------------------------------------------------------------

async function storeSession(a: AuthAnswer): Promise<void> {
  await host.useUser(a.user.id);
  await host.kvSet("token", a.token);
  await host.kvSet("user", JSON.stringify(a.user));
}

export async function login(identifier: string, password: string): Promise<AuthAnswer> {
  const a = (await anon("/api/auth/login", { method: "POST", body: { identifier, password } })) as unknown as AuthAnswer;
  await storeSession(a);
  await host.syncAll();
  return a;
}

export async function register(username: string, password: string, email: string, email_code: string): Promise<AuthAnswer> {
  const a = (await anon("/api/auth/register", {
    method: "POST",
    body: { username, password, email, email_code },
  })) as unknown as AuthAnswer;
  await storeSession(a);
  return a;
}

export async function sendRegisterCode(email: string): Promise<void> {
  await anon("/api/auth/email/register-code", { method: "POST", body: { email } });
}

// ---- files and media --------------------------------------------------------------------------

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


// ---- start-up beacon ------------------------------------------------------------------------------

export function sendBeacon(): void {
  anonRequest("/api/beacon", {
    method: "POST",
    body: { source: "vorn-ui", build: BUILD, ua: navigator.userAgent, ts: new Date().toISOString() },
  }).catch(() => {});
}
