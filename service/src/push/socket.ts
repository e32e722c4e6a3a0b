// The /ws endpoint: the token check at the handshake, and the heartbeat that drops sockets that
// stopped answering.
import { STATUS_CODES, type IncomingMessage, type Server } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";
import type { Deps } from "../deps";
import { userIdForToken } from "../store/auth";

const HEARTBEAT_MS = 30_000;

/**
 * The token travels as the query parameter `token`, exactly as the client
 * stores it: "+" stays "+" (no form decoding), percent escapes are honoured.
 */
export function tokenFromQuery(search: string): string | null {
  for (const pair of search.replace(/^\?/, "").split("&")) {
    if (!pair.startsWith("token=")) continue;
    try {
      return decodeURIComponent(pair.slice("token=".length));
    } catch {
      return null;
    }
  }
  return null;
}

function refuse(socket: Duplex, status: number, message: string): void {
  const body = JSON.stringify({ error: message });
  socket.end(
    `HTTP/1.1 ${status} ${STATUS_CODES[status] ?? "Unknown"}\r\n` +
      "Content-Type: application/json; charset=utf-8\r\n" +
      `Content-Length: ${Buffer.byteLength(body)}\r\n` +
      "Connection: close\r\n\r\n" +
      body,
  );
}

/** Pings every socket and drops the ones that stopped answering. */
function startHeartbeat(wss: WebSocketServer): NodeJS.Timeout {
  const alive = new WeakSet<WebSocket>();
  wss.on("connection", (socket) => {
    alive.add(socket);
    socket.on("pong", () => alive.add(socket));
  });
  const timer = setInterval(() => {
    for (const socket of wss.clients) {
      if (!alive.has(socket)) {
        socket.terminate();
        continue;
      }
      alive.delete(socket);
      socket.ping();
    }
  }, HEARTBEAT_MS);
  timer.unref();
  return timer;
}

export function attachWebSocket(server: Server, deps: Deps): () => void {
  const wss = new WebSocketServer({ noServer: true });
  const heartbeat = startHeartbeat(wss);

  const onUpgrade = async (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    socket.on("error", () => socket.destroy());
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const injected = await deps.test?.intercept("GET", url.pathname);
    if (injected) {
      if (injected.status === 0) socket.destroy();
      else refuse(socket, injected.status, "injected");
      return;
    }
    if (url.pathname !== "/ws") return refuse(socket, 404, "not found");
    const token = tokenFromQuery(url.search);
    const userId = token === null ? null : userIdForToken(deps.db, token);
    if (userId === null) return refuse(socket, 401, "unauthorized");
    wss.handleUpgrade(req, socket, head, (ws) => {
      // Clients never speak on this socket; what they send is ignored.
      deps.hub.add(userId, ws, token ?? "");
      wss.emit("connection", ws, req);
    });
  };
  server.on("upgrade", (req, socket, head) => void onUpgrade(req, socket, head));

  return () => {
    clearInterval(heartbeat);
    for (const socket of wss.clients) socket.terminate();
    wss.close();
  };
}
