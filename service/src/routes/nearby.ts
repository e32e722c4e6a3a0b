import type { Deps } from "../deps";
import { badRequest } from "../http/answers";
import { charCount, optionalString, readJsonObject, type JsonObject } from "../http/request";
import type { Router } from "../http/router";
import {
  clearReport,
  DEFAULT_RADIUS_KM,
  MAX_RADIUS_KM,
  nearbyUsers,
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

function readRadius(raw: string | null): number {
  if (raw === null || raw.trim() === "") return DEFAULT_RADIUS_KM;
  const km = Number(raw);
  if (!Number.isFinite(km) || km <= 0 || km > MAX_RADIUS_KM) {
    throw badRequest(`radius_km must be a number above 0 and at most ${MAX_RADIUS_KM}`);
  }
  return km;
}

export function registerNearbyRoutes(router: Router, deps: Deps): void {
  const { db } = deps;

  router.authed("PUT", "/api/nearby/location", async ({ req, userId }) => {
    const expiresAt = saveReport(db, userId, readReport(await readJsonObject(req)));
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
