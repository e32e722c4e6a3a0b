// The only way the web UI reaches the host: named commands and named events over the object the
// window shell (or a test page) installs before any script runs.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

interface VornIpc {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: HostEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __VORN_IPC__?: VornIpc;
  }
}

function ipc(): VornIpc {
  const bridge = window.__VORN_IPC__;
  if (!bridge) throw new Error("host bridge unavailable");
  return bridge;
}

// Rejects with the host's error value unchanged (a text for most commands).
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return ipc().invoke(cmd, args ?? {}) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

export function listen<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<Unlisten> {
  try {
    return ipc().listen(event, handler as (e: HostEvent) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}

// Typed wrappers, one per host command.
export const host = {
  kvGet: (key: string) => invoke<string | null>("kv_get", { key }),
  kvSet: (key: string, value: string) => invoke<null>("kv_set", { key, value }),
  bootError: () => invoke<string | null>("boot_error"),
  useUser: (uid: string) => invoke<null>("use_user", { uid }),
};
