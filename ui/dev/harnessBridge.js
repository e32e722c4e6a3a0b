// The host bridge of a page in an ordinary browser: installs window.__VORN_IPC__ and forwards it
// over the WebSocket of a running `vorn-harness --ws-port PORT --ws-token TOKEN`, one JSON object
// per frame. The browser tests give it to every page before the UI's scripts run; `vite` (npm run
// dev) puts it into the page when VORN_HARNESS_WS_PORT and VORN_HARNESS_WS_TOKEN are set. Never
// part of a build. It must stay one self-contained function: the browser tests send its source
// text to the page.
export function installHarnessBridge({ port, token }) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/?token=${token}`);
  const opened = new Promise((res, rej) => {
    ws.addEventListener("open", res);
    ws.addEventListener("error", rej);
  });
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;
  ws.addEventListener("message", (m) => {
    const msg = JSON.parse(m.data);
    if ("event" in msg) {
      for (const h of [...(handlers.get(msg.event) ?? [])]) h({ event: msg.event, payload: msg.payload });
    } else if (pending.has(msg.id)) {
      const p = pending.get(msg.id);
      pending.delete(msg.id);
      if ("ok" in msg) p.resolve(msg.ok);
      else p.reject(msg.err);
    }
  });
  window.__VORN_IPC__ = {
    async invoke(cmd, args) {
      await opened;
      const id = nextId++;
      const answer = new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        ws.send(JSON.stringify({ id, cmd, args: args ?? {} }));
      });
      // A browser has no asset:// scheme (only the program's window serves cached files), so the
      // page is told nothing is cached and shows media from the service; the host still answers
      // and downloads as usual.
      if (cmd === "get_cached_media") return answer.then(() => null);
      return answer;
    },
    async listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return () => handlers.get(event).delete(handler);
    },
  };
}
