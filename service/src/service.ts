// One service instance: the HTTP server with CORS, test-mode interception and every route area,
// the /ws socket beside it, and demo data added on first start.
import http, { type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import type { Deps } from "./deps";
import { sendError } from "./http/answers";
import type { Config } from "./http/config";
import { answerPreflight, applyCors, isPreflight } from "./http/cors";
import { log } from "./http/log";
import { Limits } from "./http/rateLimit";
import { Router } from "./http/router";
import { authenticateRequest } from "./http/session";
import { TestControl } from "./testing/control";
import { registerAppRoutes } from "./routes/app";
import { registerAuthRoutes } from "./routes/auth";
import { registerConversationRoutes } from "./routes/conversations";
import { registerFileRoutes } from "./routes/files";
import { registerFriendRoutes } from "./routes/friends";
import { registerGroupRoutes } from "./routes/groups";
import { registerNotificationRoutes } from "./routes/notifications";
import { registerPollRoutes } from "./routes/polls";
import { registerProfileRoutes } from "./routes/profile";
import { registerMessageRoutes } from "./routes/messages";
import { registerMomentRoutes } from "./routes/moments";
import { registerNearbyRoutes } from "./routes/nearby";
import { registerTestRoutes } from "./testing/routes";
import { registerUserRoutes } from "./routes/users";
import { openDatabase } from "./store/db";
import { addDemoDataOnce } from "./demo/demoData";
import { PushHub } from "./push/hub";
import { attachWebSocket } from "./push/socket";

export interface Service {
  /** Adds demo data to a fresh database, then listens; answers the port. */
  start(): Promise<number>;
  stop(): Promise<void>;
}

function buildRouter(deps: Deps): Router {
  const router = new Router(
    (req) => authenticateRequest(deps.db, req),
    (fn) => deps.db.transaction(fn)(),
  );
  registerAuthRoutes(router, deps);
  registerConversationRoutes(router, deps);
  registerMessageRoutes(router, deps);
  registerFriendRoutes(router, deps);
  registerGroupRoutes(router, deps);
  registerPollRoutes(router, deps);
  registerNotificationRoutes(router, deps);
  registerMomentRoutes(router, deps);
  registerNearbyRoutes(router, deps);
  registerProfileRoutes(router, deps);
  registerUserRoutes(router, deps);
  registerFileRoutes(router, deps);
  registerAppRoutes(router, deps);
  if (deps.test) registerTestRoutes(router, deps, deps.test);
  return router;
}

export function createService(config: Config): Service {
  let port = config.port;
  const deps: Deps = {
    db: openDatabase(config.dbPath),
    hub: new PushHub(),
    limits: new Limits(),
    config,
    origin: () => `http://127.0.0.1:${port}`,
    test: config.testMode ? new TestControl() : null,
  };
  const router = buildRouter(deps);

  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    applyCors(req, res);
    const injected = await deps.test?.intercept(req.method ?? "GET", url.pathname);
    if (injected) {
      if (injected.status === 0) req.socket.destroy();
      else sendError(res, injected.status, "injected");
      return;
    }
    if (isPreflight(req)) return answerPreflight(req, res);
    await router.dispatch(req, res, url);
  };

  const server = http.createServer((req, res) => {
    handle(req, res).catch((err) => {
      log(`request failed: ${String(err)}`);
      sendError(res, 500, "internal error");
    });
  });
  const closeWebSocket = attachWebSocket(server, deps);

  return {
    async start() {
      await addDemoDataOnce(deps.db);
      await new Promise<void>((resolve, reject) => {
        server.once("error", reject);
        server.listen(config.port, "127.0.0.1", () => {
          server.off("error", reject);
          resolve();
        });
      });
      port = (server.address() as AddressInfo).port;
      if (deps.test) log("test mode: /__test/ control endpoints are on");
      return port;
    },
    async stop() {
      closeWebSocket();
      const closed = new Promise<void>((resolve) => server.close(() => resolve()));
      server.closeAllConnections();
      await closed;
      deps.db.close();
    },
  };
}
