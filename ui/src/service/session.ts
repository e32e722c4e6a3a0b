// The signed-in session as the host keeps it: the token and user record in its key-value store,
// read afresh on every request, and the forced end of a session.
import { bracketed, t } from "../base/i18n";
import { host } from "../host/bridge";

export interface User {
  id: string;
  username: string;
  nickname?: string | null;
  avatar_url?: string | null;
  gender?: string | null;
  region?: string | null;
  phone?: string | null;
  signature?: string | null;
}

export interface AuthAnswer {
  token: string;
  user: User;
}

// What the page does when a session ends by force; replaced in tests.
export const page = {
  alert: (text: string) => window.alert(text),
  reload: () => window.location.reload(),
};

export async function getToken(): Promise<string | null> {
  const t = await host.kvGet("token");
  return t ? t : null;
}

export async function hasToken(): Promise<boolean> {
  return (await getToken()) !== null;
}

export async function currentUser(): Promise<User | null> {
  return parseUser(await host.kvGet("user"));
}

// The stored `user` entry.
export function parseUser(raw: string | null): User | null {
  return raw ? (JSON.parse(raw) as User) : null;
}

export function setCurrentUser(user: User): Promise<null> {
  return host.kvSet("user", JSON.stringify(user));
}

export function currentUserId(user: User | null): string {
  return user && typeof user.id === "string" ? user.id : "";
}

// ---- the forced end of a session ----------------------------------------------------------

let reloginStarted = false;

// Once per page: several requests failing with 401 together end the session once.
export async function forceRelogin(reason?: string): Promise<void> {
  if (reloginStarted) return;
  reloginStarted = true;
  let signedIn = false;
  try {
    signedIn = !!(await host.kvGet("user"));
  } catch {
    signedIn = false;
  }
  try {
    await host.logout();
  } catch {
    // The page reloads into the sign-in screen either way.
  }
  const text = signedIn ? t("ui.sessionExpired") : t("ui.signInFirst");
  page.alert(reason ? `${text}${bracketed(reason)}` : text);
  page.reload();
}
