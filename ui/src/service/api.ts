// The UI service client: the request forms every area's service operations are written in, sign-in
// and the start-up beacon. The session token is never cached here; every request reads it from the host.
import { t } from "../base/i18n";
import { host } from "../host/bridge";
import { forceRelogin, getToken, type AuthAnswer } from "./session";

export const BASE: string = __VORN_SERVICE_ORIGIN__.replace(/\/+$/, "");
export const BUILD = "20261202-g11";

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

export const abortError = () => new DOMException("The request was dropped", "AbortError");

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
export function failedAnswer(body: Json, status: number, fallback: () => string): ServiceError {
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

// ---- start-up beacon ------------------------------------------------------------------------------

export function sendBeacon(): void {
  anonRequest("/api/beacon", {
    method: "POST",
    body: { source: "vorn-ui", build: BUILD, ua: navigator.userAgent, ts: new Date().toISOString() },
  }).catch(() => {});
}
