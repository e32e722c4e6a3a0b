// The nearby area's service operations: the own location report and the people around.
// Authenticated requests: a missing token or a 401 ends the session.
import { authed, authedRequest, list, type Json } from "../../service/api";
import { t } from "../../base/i18n";

export interface NearbyUser {
  id: string;
  username: string;
  nickname: string;
  gender: string;
  signature: string;
  // Formatted by the service; shown as it comes.
  distance: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

export function readNearbyUser(j: Json): NearbyUser {
  return {
    id: str(j.id),
    username: str(j.username),
    nickname: str(j.nickname),
    gender: str(j.gender),
    signature: str(j.signature),
    distance: str(j.distance),
  };
}

export async function updateLocation(latitude: number, longitude: number, signal?: AbortSignal, gender?: string, signature?: string) {
  const body: Json = { latitude, longitude };
  if (gender !== undefined) body.gender = gender;
  if (signature !== undefined) body.signature = signature;
  await authed("/api/nearby/location", t("moments.opFail"), { method: "PUT", body, signal });
}

export const getNearbyUsers = async (radiusKm?: number, signal?: AbortSignal): Promise<NearbyUser[]> =>
  list((await authed(`/api/nearby/users${radiusKm === undefined ? "" : `?radius_km=${radiusKm}`}`, t("ui.loadFail"), { signal })).users).map(
    readNearbyUser,
  );

// The service's answer is not read: any failure reads the same, in the page's language.
export async function clearLocation(): Promise<void> {
  const res = await authedRequest("/api/nearby/location", { method: "DELETE" });
  if (!res.ok) throw new Error(t("nearby.clearFail"));
}
