// Pure rules of the nearby screen: which parts show in which state, a person's line, finding the
// position with a bound on the wait, and which search hit is the person greeted.
import type { TKey } from "../../base/i18n";
import type { UserHit } from "../contacts/contactsApi";
import type { NearbyUser } from "./nearbyApi";

export const LOCATE_TIMEOUT_MS = 10_000;
// The interface's own time-out does not count the wait for a permission answer, and some web
// views on a desktop without a position source never answer at all; past this the screen gives up.
export const LOCATE_GUARD_MS = 15_000;

export interface NearbyState {
  users: NearbyUser[];
  loading: boolean;
  // A users query succeeded: the own report is in force.
  located: boolean;
  message: string;
}

export function sections(s: NearbyState) {
  return {
    enable: !s.located && !s.loading,
    loadingLine: s.loading,
    empty: s.located && !s.loading && s.users.length === 0,
    footer: s.located,
  };
}

export function genderMark(gender: string): string {
  if (gender === "male") return "♂";
  if (gender === "female") return "♀";
  return "";
}

export function personLine(u: Pick<NearbyUser, "gender" | "signature">): string {
  return `${genderMark(u.gender)} ${u.signature}`;
}

export interface Position {
  latitude: number;
  longitude: number;
}

// The current position, or a failure whose message may be empty (no interface, no answer).
export function locate(
  geo: Pick<Geolocation, "getCurrentPosition"> | undefined,
  timeoutMs = LOCATE_TIMEOUT_MS,
  guardMs = LOCATE_GUARD_MS,
): Promise<Position> {
  return new Promise((resolve, reject) => {
    if (!geo) return reject(new Error(""));
    const guard = setTimeout(() => reject(new Error("")), guardMs);
    geo.getCurrentPosition(
      (pos) => {
        clearTimeout(guard);
        resolve({ latitude: pos.coords.latitude, longitude: pos.coords.longitude });
      },
      (err) => {
        clearTimeout(guard);
        reject(err);
      },
      { timeout: timeoutMs },
    );
  });
}

type Translate = (key: TKey, values?: Record<string, string | number>) => string;

// The position errors of the web view are not Error objects but carry a message all the same.
export function locateFailure(e: unknown, t: Translate): string {
  const m = e && typeof e === "object" && "message" in e && typeof e.message === "string" ? e.message : "";
  return t("nearby.locFail", { msg: m || t("nearby.checkPermission") });
}

// A search by name can rank someone else first (an exact nickname, an earlier username), so only
// the hit that is the person shown counts.
export function greetedHit(u: Pick<NearbyUser, "id" | "username">, hits: UserHit[]): UserHit | null {
  return hits.find((h) => h.id === u.id) ?? hits.find((h) => h.username === u.username) ?? null;
}
