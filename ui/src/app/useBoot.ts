import { useEffect, useState } from "react";
import { host, type Conversation } from "../host/bridge";
import { hasToken, parseUser, type User } from "../service/session";
import { on } from "../host/events";
import { t } from "../base/i18n";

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

// One answer as the host's command gives it.
interface Answer {
  ok: boolean;
  value: unknown;
}

// What the host may have put in the start page already (only once its store was open when the
// page was asked for): the same answers, without a round trip each.
export interface StartAnswers {
  signedIn: Answer;
  user: Answer;
  bootError: Answer;
  // Present when signed in.
  conversations?: Answer;
}

export const START_ANSWERS_ID = "vorn-start";

function isAnswer(v: unknown): v is Answer {
  return typeof v === "object" && v !== null && typeof (v as Answer).ok === "boolean" && "value" in v;
}

function isStartAnswers(v: unknown): v is StartAnswers {
  if (typeof v !== "object" || v === null) return false;
  const a = v as Partial<StartAnswers>;
  return isAnswer(a.signedIn) && isAnswer(a.user) && isAnswer(a.bootError) && (a.conversations === undefined || isAnswer(a.conversations));
}

// Read once: they describe the start, and later questions go to the host.
export function takeStartAnswers(doc: Document = document): StartAnswers | null {
  const block = doc.getElementById(START_ANSWERS_ID);
  if (!block) return null;
  block.remove();
  try {
    const v: unknown = JSON.parse(block.textContent ?? "");
    return isStartAnswers(v) ? v : null;
  } catch {
    return null;
  }
}

function settle(p: Promise<unknown>): Promise<Answer> {
  return p.then(
    (value) => ({ ok: true, value }),
    (value: unknown) => ({ ok: false, value }),
  );
}

// The first screen from the start's answers, however they came: a session that cannot be read
// (or a stored user that cannot be parsed) is shown as the boot error, then a store that could
// not be opened; the stored list counts only for a signed-in user. `link`: a session is stored
// and readable, so the real-time link starts with the page.
function decide(a: StartAnswers): { boot: BootAnswers; link: boolean } {
  let bootError = "";
  let user: User | null = null;
  let conversations: Conversation[] | null = null;
  let link = false;
  if (!a.signedIn.ok) {
    bootError = message(a.signedIn.value);
  } else if (a.signedIn.value === true) {
    try {
      if (!a.user.ok) throw a.user.value;
      user = parseUser(a.user.value as string | null);
      link = true;
    } catch (e) {
      bootError = message(e);
    }
  }
  if (a.bootError.ok && a.bootError.value && !bootError) bootError = `${t("common.localDb")}: ${String(a.bootError.value)}`;
  if (user && a.conversations?.ok) conversations = a.conversations.value as Conversation[];
  return { boot: { bootError, user, conversations }, link };
}

function startWith(a: StartAnswers): BootAnswers {
  const { boot, link } = decide(a);
  if (link) host.startWs().catch(() => {});
  return boot;
}

// The answers the start page carries, if any, taken at once: the first screen can then be drawn
// in the same task as the page's script runs.
export function bootFromPage(doc: Document = document): BootAnswers | null {
  const given = takeStartAnswers(doc);
  return given && startWith(given);
}

// Asked together: each answer waits for the store to open, and the first screen for all.
export async function askBoot(): Promise<BootAnswers> {
  const given = bootFromPage();
  if (given) return given;
  const [signedIn, user, bootError, conversations] = await Promise.all([
    settle(hasToken()),
    settle(host.kvGet("user")),
    settle(host.bootError()),
    settle(host.localConversations()),
  ]);
  return startWith({ signedIn, user, bootError, conversations });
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
      on("db-damaged", (payload) => {
        const text = typeof payload === "string" ? payload : "";
        setState((s) => ({ ...s, bootError: `${t("common.localDb")}: ${text}` }));
      }),
    [],
  );
  // The stored list belongs to the session the page started with.
  return [state, (user) => setState((s) => ({ ...s, user, conversations: null }))];
}
