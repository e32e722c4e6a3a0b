// Open real-time sockets by user, and the frames sent to them.
import type { WebSocket } from "ws";

/** Open real-time sockets by user, and the frames sent to them. */
export class PushHub {
  private readonly sockets = new Map<number, Set<WebSocket>>();
  private readonly tokens = new Map<WebSocket, string>();

  /** `token` is the session the socket signed in with; ending that session closes it. */
  add(userId: number, socket: WebSocket, token: string): void {
    let set = this.sockets.get(userId);
    if (!set) {
      set = new Set();
      this.sockets.set(userId, set);
    }
    set.add(socket);
    this.tokens.set(socket, token);
    socket.on("close", () => this.remove(userId, socket));
  }

  /** Closes the sockets opened with a session that has ended: it may no longer hear pushes. */
  closeSession(token: string): void {
    for (const [socket, used] of this.tokens) {
      if (used === token) socket.close(4001, "session ended");
    }
  }

  private remove(userId: number, socket: WebSocket): void {
    const set = this.sockets.get(userId);
    if (!set) return;
    set.delete(socket);
    this.tokens.delete(socket);
    if (set.size === 0) this.sockets.delete(userId);
  }

  /** Sends raw text to every open socket of the user; answers how many got it. */
  sendText(userId: number, text: string): number {
    let sent = 0;
    for (const socket of this.sockets.get(userId) ?? []) {
      if (socket.readyState === socket.OPEN) {
        socket.send(text);
        sent++;
      }
    }
    return sent;
  }

  /** Sends one {type, data} frame to each of the users (each user once). */
  sendFrame(userIds: Iterable<number>, type: string, data: unknown): void {
    const text = JSON.stringify({ type, data });
    for (const userId of new Set(userIds)) this.sendText(userId, text);
  }

  /** Users with at least one open socket. */
  connectedUserIds(): number[] {
    return [...this.sockets.keys()];
  }

  closeAll(code: number, reason: string): void {
    for (const set of this.sockets.values()) {
      for (const socket of set) socket.close(code, reason);
    }
  }
}
