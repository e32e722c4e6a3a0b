// Shared fixtures: a real built service on a free port with its own temp DB.
import net from "node:net";
import WebSocket from "ws";
import { startStandIn } from "../../tests/lib/service.mjs";

/**
 * Starts dist/server.js and resolves once it prints its "listening" line.
 * `dbPath` lets a test restart a service on the same database, so the data stays after stop().
 */
export async function startService({ testMode = true, dbPath } = {}) {
  const service = await startStandIn({ testMode, dbPath, keepData: true });
  return { ...service, base: service.origin };
}

/** One JSON request; answers status, parsed body (or raw text) and headers. */
export async function api(base, method, pathname, { token, body, headers = {}, raw } = {}) {
  const h = { ...headers };
  if (token !== undefined) h.Authorization = `Bearer ${token}`;
  let payload = raw;
  if (body !== undefined) {
    h["Content-Type"] = "application/json";
    payload = JSON.stringify(body);
  }
  const res = await fetch(base + pathname, { method, headers: h, body: payload });
  const text = await res.text();
  let json;
  try {
    json = text === "" ? undefined : JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, body: json, text, headers: res.headers };
}

let counter = 0;

/** Registers a fresh account through the e-mail code flow. */
export async function register(base, prefix = "user") {
  counter++;
  const username = `${prefix}${process.pid}x${counter}`;
  const email = `${username}@example.test`;
  const password = `pw-${username}`;
  const sent = await api(base, "POST", "/api/auth/email/register-code", { body: { email } });
  if (sent.status !== 200) throw new Error(`register-code: ${sent.status} ${sent.text}`);
  const { body: codeBody } = await api(base, "GET", `/__test/last-code?email=${encodeURIComponent(email)}`);
  const res = await api(base, "POST", "/api/auth/register", {
    body: { username, password, email, email_code: codeBody.code },
  });
  if (res.status !== 201) throw new Error(`register: ${res.status} ${res.text}`);
  return { ...res.body, password, email };
}

export async function login(base, identifier, password) {
  return api(base, "POST", "/api/auth/login", { body: { identifier, password } });
}

/** Two fresh users with a one-to-one chat between them. */
export async function chatPair(base) {
  const a = await register(base, "a");
  const b = await register(base, "b");
  const created = await api(base, "POST", "/api/conversations", {
    token: a.token,
    body: { type: "single", member_ids: [b.user.id] },
  });
  if (created.status !== 201) throw new Error(`create chat: ${created.status} ${created.text}`);
  return { a, b, convId: created.body.id };
}

export async function send(base, user, convId, fields) {
  return api(base, "POST", `/api/conversations/${convId}/messages`, {
    token: user.token,
    body: {
      content: "hello",
      type: null,
      media_url: null,
      reply_to_message_id: null,
      burn_after_reading: false,
      ...fields,
    },
  });
}

/**
 * Opens /ws for a token. Resolves with the socket and a frame log, or
 * rejects with the handshake's HTTP status (as `err.status`).
 */
export function openSocket(base, token) {
  const url = `${base.replace(/^http/, "ws")}/ws?token=${token}`;
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    const frames = [];
    const waiters = [];
    ws.on("message", (data) => {
      const text = data.toString();
      frames.push(text);
      for (const w of [...waiters]) w();
    });
    ws.on("open", () =>
      resolve({
        ws,
        frames,
        /** Waits for a frame matching `pred` (on its parsed JSON, else its text). */
        next(pred, timeoutMs = 3000) {
          return new Promise((res, rej) => {
            const check = () => {
              const hit = frames.find((t) => pred(parseOr(t)));
              if (hit === undefined) return false;
              waiters.splice(waiters.indexOf(check), 1);
              clearTimeout(timer);
              res(parseOr(hit));
              return true;
            };
            const timer = setTimeout(() => {
              waiters.splice(waiters.indexOf(check), 1);
              rej(new Error(`no matching frame; got ${JSON.stringify(frames)}`));
            }, timeoutMs);
            waiters.push(check);
            check();
          });
        },
        close: () => new Promise((r) => (ws.readyState === ws.CLOSED ? r() : (ws.once("close", r), ws.close()))),
      }),
    );
    ws.on("unexpected-response", (_req, res) => {
      const err = new Error(`handshake answered ${res.statusCode}`);
      err.status = res.statusCode;
      reject(err);
    });
    ws.on("error", reject);
  });
}

function parseOr(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** Lets frames already sent arrive before a test checks that none came. */
export const settle = (ms = 150) => new Promise((r) => setTimeout(r, ms));

/** Makes the two users friends (two requests towards each other settle as accepted). */
export async function befriend(base, a, b) {
  for (const [from, to] of [[a, b], [b, a]]) {
    const res = await api(base, "POST", "/api/friends/requests", { token: from.token, body: { to_user_id: to.user.id } });
    if (res.status >= 300) throw new Error(`friend request: ${res.status} ${res.text}`);
  }
}

/** A group owned by `owner` with the given members, befriended first; answers its id. */
export async function makeGroup(base, owner, members, name = "Test group") {
  for (const m of members) await befriend(base, owner, m);
  const res = await api(base, "POST", "/api/conversations", {
    token: owner.token,
    body: { type: "group", name, member_ids: members.map((m) => m.user.id) },
  });
  if (res.status !== 201) throw new Error(`create group: ${res.status} ${res.text}`);
  return res.body.id;
}

/**
 * Sends a request's head and the first byte of its JSON body on a raw socket and holds the rest
 * back, as a slow client would; `release()` sends the rest and answers `{ status, body }`. By the
 * time this resolves the service has the request and is waiting for the body.
 */
export async function heldRequest(base, method, pathname, { token, body = {} } = {}) {
  const { hostname, port } = new URL(base);
  const payload = Buffer.from(JSON.stringify(body));
  const socket = net.connect(Number(port), hostname);
  await new Promise((resolve, reject) => socket.once("connect", resolve).once("error", reject));
  const chunks = [];
  socket.on("data", (c) => chunks.push(c));
  const closed = new Promise((resolve) => socket.once("close", resolve));
  const auth = token === undefined ? "" : `Authorization: Bearer ${token}\r\n`;
  socket.write(
    `${method} ${pathname} HTTP/1.1\r\nHost: ${hostname}:${port}\r\n${auth}` +
      `Content-Type: application/json\r\nContent-Length: ${payload.length}\r\nConnection: close\r\n\r\n`,
  );
  socket.write(payload.subarray(0, 1));
  await settle(100);
  return {
    async release() {
      socket.write(payload.subarray(1));
      await closed;
      const text = Buffer.concat(chunks).toString("utf8");
      const split = text.indexOf("\r\n\r\n");
      const status = Number(/^HTTP\/1\.1 (\d{3})/.exec(text)?.[1]);
      const rest = text.slice(split + 4);
      return { status, body: rest === "" ? undefined : JSON.parse(rest) };
    },
  };
}
