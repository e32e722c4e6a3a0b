import { useEffect, useState } from "react";
import { host } from "../bridge";
import { currentUser, hasToken, type User } from "./api";
import { subscribe } from "./events";
import { t } from "./i18n";

export interface BootState {
  ready: boolean;
  bootError: string;
  user: User | null;
}

function message(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

// Boot of the shell: the stored session first, then a store the host could not open, which
// outranks everything else on screen.
export function useBoot(): [BootState, (user: User | null) => void] {
  const [state, setState] = useState<BootState>({ ready: false, bootError: "", user: null });
  useEffect(() => {
    let alive = true;
    (async () => {
      let bootError = "";
      let user: User | null = null;
      // Asked together: each answer waits for the store to open, and the first screen for all.
      const signedIn = hasToken();
      const stored = currentUser();
      const opened = host.bootError();
      stored.catch(() => {}); // unread when signed out
      opened.catch(() => {});
      try {
        if (await signedIn) {
          user = await stored;
          host.startWs().catch(() => {});
        }
      } catch (e) {
        bootError = message(e);
      }
      try {
        const err = await opened;
        if (err && !bootError) bootError = `${t("common.localDb")}: ${err}`;
      } catch {
        // The page still boots without the answer.
      }
      if (alive) setState({ ready: true, bootError, user });
    })();
    return () => {
      alive = false;
    };
  }, []);
  // A store found damaged after it opened stops the session the same way.
  useEffect(
    () =>
      subscribe<unknown>("db-damaged", (e) => {
        const text = typeof e.payload === "string" ? e.payload : "";
        setState((s) => ({ ...s, bootError: `${t("common.localDb")}: ${text}` }));
      }),
    [],
  );
  return [state, (user) => setState((s) => ({ ...s, user }))];
}
