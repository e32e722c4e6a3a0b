// HTTP answers: JSON and empty replies, the errors routes throw with their status, and the one
// table that turns a store's refusal into a status.
import type { ServerResponse } from "node:http";
import type { DomainError, DomainErrorKind } from "../store/errors";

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

/** The one place a store's refusal becomes an HTTP status; its text goes out unchanged. */
const STATUS_OF_KIND: Record<DomainErrorKind, number> = {
  invalid: 400,
  forbidden: 403,
  not_found: 404,
  conflict: 409,
  rate_limited: 429,
};

export function httpErrorOf(err: DomainError): HttpError {
  const status = STATUS_OF_KIND[err.kind];
  return err.retryAfterSec === undefined
    ? new HttpError(status, err.message)
    : new RetryLaterError(status, err.message, err.retryAfterSec);
}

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
