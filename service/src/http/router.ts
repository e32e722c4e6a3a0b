// Path matching, sign-in checks and write routes that read the body first, then check and write
// in one transaction; errors become JSON answers here.
import type { IncomingMessage, ServerResponse } from "node:http";
import { DomainError } from "../store/errors";
import { HttpError, httpErrorOf, notFound, RetryLaterError, sendJson, unauthorized } from "./answers";
import { readJsonObject, type JsonObject } from "./request";

export interface RequestContext {
  req: IncomingMessage;
  res: ServerResponse;
  url: URL;
  params: Record<string, string>;
  /** The signed-in user's id; set only on routes that require a sign-in. */
  userId: number;
}

export interface Reply {
  status: number;
  body: unknown;
}

/** A handler either returns a JSON reply or answers `res` itself (file bytes). */
export type Handler = (ctx: RequestContext) => Promise<Reply | void> | Reply | void;

interface Route {
  method: string;
  segments: string[];
  auth: boolean;
  handler: Handler;
}

/**
 * A route that changes data: it gets the request's JSON body, already read in full, and runs
 * synchronously, so that its checks and writes happen together in one transaction.
 */
export type WriteHandler = (ctx: RequestContext, body: JsonObject) => Reply;

export type Authenticator = (req: IncomingMessage) => number | null;

/** Runs `fn` inside one database transaction: all of its writes or none. */
export type Atomically = <T>(fn: () => T) => T;

function splitPath(path: string): string[] | null {
  try {
    return path.split("/").slice(1).map((s) => decodeURIComponent(s));
  } catch {
    return null; // malformed percent-encoding matches no route
  }
}

function matchSegments(pattern: string[], actual: string[]): Record<string, string> | null {
  if (pattern.length !== actual.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    const p = pattern[i];
    if (p.startsWith(":")) {
      if (actual[i] === "") return null;
      params[p.slice(1)] = actual[i];
    } else if (p !== actual[i]) {
      return null;
    }
  }
  return params;
}

export class Router {
  private readonly routes: Route[] = [];

  constructor(
    private readonly authenticate: Authenticator,
    private readonly atomically: Atomically,
  ) {}

  /** Registers a route that answers 401 unless a valid bearer token is sent. */
  authed(method: string, pattern: string, handler: Handler): void {
    this.add(method, pattern, true, handler);
  }

  /**
   * A signed-in route that reads a body and then checks and writes. The body is read first;
   * only then are the sign-in, the handler's checks and its writes run, in one synchronous
   * transaction. A check made before a slow body arrived would otherwise be stale by the time
   * the write happens: a vote counted after the poll closed, a member removed meanwhile.
   * With `body: false` nothing is read and the handler gets an empty object.
   */
  authedWrite(method: string, pattern: string, handler: WriteHandler, { body = true } = {}): void {
    this.authed(method, pattern, async (ctx) => {
      const json = body ? await readJsonObject(ctx.req) : {};
      return this.atomically(() => {
        // The session may have ended while the body was on its way.
        const userId = this.authenticate(ctx.req);
        if (userId === null || userId !== ctx.userId) throw unauthorized();
        return handler(ctx, json);
      });
    });
  }

  open(method: string, pattern: string, handler: Handler): void {
    this.add(method, pattern, false, handler);
  }

  private add(method: string, pattern: string, auth: boolean, handler: Handler): void {
    this.routes.push({ method, segments: pattern.split("/").slice(1), auth, handler });
  }

  async dispatch(req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
    const actual = splitPath(url.pathname);
    let pathKnown = false;
    for (const route of this.routes) {
      const params = actual && matchSegments(route.segments, actual);
      if (!params) continue;
      pathKnown = true;
      if (route.method !== req.method) continue;
      await this.run(route, { req, res, url, params, userId: 0 });
      return;
    }
    if (pathKnown) sendJson(res, 405, { error: "method not allowed" });
    else sendJson(res, 404, { error: "not found" });
  }

  private async run(route: Route, ctx: RequestContext): Promise<void> {
    try {
      if (route.auth) {
        const userId = this.authenticate(ctx.req);
        if (userId === null) throw unauthorized();
        ctx.userId = userId;
      }
      const reply = await route.handler(ctx);
      if (reply) sendJson(ctx.res, reply.status, reply.body);
      else if (!ctx.res.headersSent) throw notFound();
    } catch (err) {
      answerError(ctx, err);
    }
  }
}

function answerError(ctx: RequestContext, thrown: unknown): void {
  // Drain whatever the client is still sending, so that it reads the answer
  // instead of a reset connection.
  ctx.req.resume();
  const err = thrown instanceof DomainError ? httpErrorOf(thrown) : thrown;
  if (err instanceof HttpError) {
    if (err.status === 413) ctx.res.setHeader("Connection", "close");
    if (err instanceof RetryLaterError) {
      ctx.res.setHeader("Retry-After", String(Math.max(1, Math.ceil(err.retryAfterSec))));
    }
    sendJson(ctx.res, err.status, { error: err.message });
    return;
  }
  process.stderr.write(`[vorn-service] ${ctx.req.method} ${ctx.url.pathname} failed: ${String(err)}\n`);
  sendJson(ctx.res, 500, { error: "internal error" });
}
