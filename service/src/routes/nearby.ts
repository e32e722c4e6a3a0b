// People nearby: sharing, clearing and querying a coarse location.
import type { Deps } from "../deps";
import { badRequest } from "../http/answers";
import { charCount, optionalString, type JsonObject } from "../http/request";
import type { Router } from "../http/router";
import {
  clearReport,
  DEFAULT_RADIUS_KM,
  nearbyUsers,
  RADII_KM,
  saveReport,
  type Report,
} from "../store/nearby";

const GENDERS = new Set(["male", "female", "secret", "other"]);
const SIGNATURE_MAX = 60;

function readCoordinate(body: JsonObject, field: string, limit: number): number {
  const value = body[field];
  if (typeof value !== "number" || !Number.isFinite(value) || Math.abs(value) > limit) {
    throw badRequest(`${field} must be a number from -${limit} to ${limit}`);
  }
  return value;
}

function readReport(body: JsonObject): Report {
  const gender = optionalString(body, "gender");
  if (gender !== null && !GENDERS.has(gender)) throw badRequest("gender must be male, female, secret or other");
  const signature = optionalString(body, "signature");
  if (signature !== null && charCount(signature) > SIGNATURE_MAX) {
    throw badRequest(`signature must be at most ${SIGNATURE_MAX} characters`);
  }
  return {
    latitude: readCoordinate(body, "latitude", 90),
    longitude: readCoordinate(body, "longitude", 180),
    gender,
    signature: signature === null ? null : signature.trim(),
  };
}

/** One of a few fixed radii: a free radius would let anyone draw the line between two cells. */
function readRadius(raw: string | null): number {
  if (raw === null || raw.trim() === "") return DEFAULT_RADIUS_KM;
  const km = Number(raw);
  if (!(RADII_KM as readonly number[]).includes(km)) {
    throw badRequest(`radius_km must be one of ${RADII_KM.join(", ")} (kilometres), or left out for ${DEFAULT_RADIUS_KM}`);
  }
  return km;
}

export function registerNearbyRoutes(router: Router, deps: Deps): void {
  const { db } = deps;

  router.authedWrite("PUT", "/api/nearby/location", ({ userId }, body) => {
    const expiresAt = saveReport(db, userId, readReport(body));
    return { status: 200, body: { ok: true, expires_at: new Date(expiresAt).toISOString() } };
  });

  router.authed("GET", "/api/nearby/users", ({ url, userId }) => ({
    status: 200,
    body: { users: nearbyUsers(db, userId, readRadius(url.searchParams.get("radius_km"))) },
  }));

  router.authed("DELETE", "/api/nearby/location", ({ userId }) => {
    clearReport(db, userId);
    return { status: 200, body: { ok: true } };
  });
}
