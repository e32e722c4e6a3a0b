import type { IncomingMessage, ServerResponse } from "node:http";
import { HttpError, notFound, sendJson, unauthorized } from "./answers";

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

export type Authenticator = (req: IncomingMessage) => number | null;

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

  constructor(private readonly authenticate: Authenticator) {}

  /** Registers a route that answers 401 unless a valid bearer token is sent. */
  authed(method: string, pattern: string, handler: Handler): void {
    this.add(method, pattern, true, handler);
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

function answerError(ctx: RequestContext, err: unknown): void {
  // Drain whatever the client is still sending, so that it reads the answer
  // instead of a reset connection.
  ctx.req.resume();
  if (err instanceof HttpError) {
    if (err.status === 413) ctx.res.setHeader("Connection", "close");
    sendJson(ctx.res, err.status, { error: err.message });
    return;
  }
  process.stderr.write(`[vorn-service] ${ctx.req.method} ${ctx.url.pathname} failed: ${String(err)}\n`);
  sendJson(ctx.res, 500, { error: "internal error" });
}
