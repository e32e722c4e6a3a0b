import { useEffect, useState } from "react";
import { host, type Conversation } from "../bridge";
import { currentUser, hasToken, type User } from "./api";
import { subscribe } from "./events";
import { t } from "./i18n";

// What the first screen needs: the stored session, a store the host could not open (which
// outranks everything else on screen) and the stored conversations, so the signed-in list is
// drawn once, complete, instead of empty first.
export interface BootAnswers {
  bootError: string;
  user: User | null;
  // null when signed out or when the store could not be read
  conversations: Conversation[] | null;
}

export interface BootState extends BootAnswers {
  ready: boolean;
}

function message(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

// Asked together: each answer waits for the store to open, and the first screen for all.
export async function askBoot(): Promise<BootAnswers> {
  const signedIn = hasToken();
  const stored = currentUser();
  const opened = host.bootError();
  const listed = host.localConversations();
  // Some are not read when signed out or when an earlier one failed.
  for (const p of [stored, opened, listed]) p.catch(() => {});
  let bootError = "";
  let user: User | null = null;
  let conversations: Conversation[] | null = null;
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
  if (user) conversations = await listed.catch(() => null);
  return { bootError, user, conversations };
}

// `answered` is what the page's entry point already asked before the first render; without it
// the shell asks itself.
export function useBoot(answered?: BootAnswers): [BootState, (user: User | null) => void] {
  const [state, setState] = useState<BootState>(() =>
    answered ? { ready: true, ...answered } : { ready: false, bootError: "", user: null, conversations: null },
  );
  useEffect(() => {
    if (answered) return;
    let alive = true;
    askBoot().then((a) => alive && setState({ ready: true, ...a }));
    return () => {
      alive = false;
    };
    // Asked once per page: a later value of `answered` changes nothing.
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
  // The stored list belongs to the session the page started with.
  return [state, (user) => setState((s) => ({ ...s, user, conversations: null }))];
}
