// Which signed-in user a request speaks for: the bearer token of its Authorization header,
// checked against the sessions the store keeps.
import type { IncomingMessage } from "node:http";
import { userIdForToken } from "../store/auth";
import type { DB } from "../store/db";

export function bearerToken(req: IncomingMessage): string | null {
  const header = req.headers.authorization;
  if (typeof header !== "string") return null;
  const match = /^Bearer (.*)$/i.exec(header);
  return match ? match[1].trim() : null;
}

export function authenticateRequest(db: DB, req: IncomingMessage): number | null {
  const token = bearerToken(req);
  return token === null ? null : userIdForToken(db, token);
}
