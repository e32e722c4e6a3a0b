// Reading requests: bodies under a size limit, JSON objects, and field readers whose errors name
// the field.
import type { IncomingMessage } from "node:http";
import { parseId } from "../store/ids";
import { badRequest, HttpError } from "./answers";

// Routes read ids from paths and bodies exactly as the stores do.
export { parseId };

export const JSON_BODY_LIMIT = 1024 * 1024;

/** Bodies this far past the limit are cut off instead of drained. */
const DRAIN_FACTOR = 4;

function tooLargeError(limit: number): HttpError {
  return new HttpError(413, `request body larger than ${limit} bytes`);
}

/**
 * Reads a whole request body. A body over `limit` is refused with 413, but
 * only once the client has finished sending it (up to a cap), because a
 * client still uploading would otherwise see a reset instead of the answer.
 */
export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  const declared = Number(req.headers["content-length"]);
  if (Number.isFinite(declared) && declared > limit * DRAIN_FACTOR) {
    return Promise.reject(tooLargeError(limit));
  }
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size <= limit) chunks.push(chunk);
      else if (size > limit * DRAIN_FACTOR) {
        reject(tooLargeError(limit));
        req.destroy();
      } else chunks.length = 0;
    });
    req.on("end", () => {
      if (size > limit) reject(tooLargeError(limit));
      else resolve(Buffer.concat(chunks));
    });
    req.on("error", reject);
  });
}

export type JsonObject = Record<string, unknown>;

export async function readJsonObject(req: IncomingMessage): Promise<JsonObject> {
  const raw = await readBody(req, JSON_BODY_LIMIT);
  if (raw.length === 0) return {};
  let value: unknown;
  try {
    value = JSON.parse(raw.toString("utf8"));
  } catch {
    throw badRequest("request body is not valid JSON");
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    throw badRequest("request body must be a JSON object");
  }
  return value as JsonObject;
}

// ---- field readers: each names the field in its error so clients can show it

export function requireString(body: JsonObject, field: string): string {
  const value = body[field];
  if (typeof value !== "string") throw badRequest(`${field} must be a string`);
  return value;
}

export function optionalString(body: JsonObject, field: string): string | null {
  const value = body[field];
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") throw badRequest(`${field} must be a string or null`);
  return value;
}

export function optionalBoolean(body: JsonObject, field: string): boolean | null {
  const value = body[field];
  if (value === undefined || value === null) return null;
  if (typeof value !== "boolean") throw badRequest(`${field} must be a boolean or null`);
  return value;
}

export function optionalInteger(body: JsonObject, field: string): number | null {
  const value = body[field];
  if (value === undefined || value === null) return null;
  if (typeof value !== "number" || !Number.isSafeInteger(value)) {
    throw badRequest(`${field} must be an integer or null`);
  }
  return value;
}

/** Length as people count it: characters (code points), not UTF-16 units. */
export function charCount(text: string): number {
  return [...text].length;
}

/** A required text, trimmed, of `min` to `max` characters. */
export function readText(body: JsonObject, field: string, min: number, max: number): string {
  const text = requireString(body, field).trim();
  const count = charCount(text);
  if (count < min) throw badRequest(min === 1 ? `${field} must not be empty` : `${field} must be at least ${min} characters`);
  if (count > max) throw badRequest(`${field} must be at most ${max} characters`);
  return text;
}

/** A user id sent as a string or a number; anything else is refused as input. */
export function readUserId(body: JsonObject, field: string): number | null {
  const value = body[field];
  if (typeof value !== "string" && typeof value !== "number") throw badRequest(`${field} must be a user id`);
  return parseId(String(value));
}
