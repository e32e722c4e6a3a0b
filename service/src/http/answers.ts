import type { ServerResponse } from "node:http";

export class HttpError extends Error {
  constructor(readonly status: number, message: string) {
    super(message);
  }
}

/** A refusal that lifts by itself: `retryAfterSec` goes out as the Retry-After header. */
export class RetryLaterError extends HttpError {
  constructor(status: number, message: string, readonly retryAfterSec: number) {
    super(status, message);
  }
}

export const tooManyRequests = (message: string, retryAfterSec: number) =>
  new RetryLaterError(429, message, retryAfterSec);

export const badRequest = (message: string) => new HttpError(400, message);
export const unauthorized = () => new HttpError(401, "unauthorized");
export const forbidden = (message: string) => new HttpError(403, message);
export const notFound = (message = "not found") => new HttpError(404, message);
export const conflict = (message: string) => new HttpError(409, message);

export function sendJson(res: ServerResponse, status: number, body: unknown): void {
  if (res.headersSent || res.destroyed) return;
  if (status === 204 || status === 304) return sendEmpty(res, status);
  const text = JSON.stringify(body) ?? "null";
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
    "Cache-Control": "no-store",
  });
  res.end(text);
}

export function sendError(res: ServerResponse, status: number, message: string): void {
  sendJson(res, status, { error: message });
}

export function sendEmpty(res: ServerResponse, status = 204): void {
  if (res.headersSent || res.destroyed) return;
  res.writeHead(status);
  res.end();
}
