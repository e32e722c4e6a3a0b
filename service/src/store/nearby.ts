import { conflict } from "../http/answers";
import type { DB } from "./db";

export const REPORT_TTL_MS = 30 * 60 * 1000;
export const DEFAULT_RADIUS_KM = 10;
export const MAX_RADIUS_KM = 100;
export const NEARBY_LIMIT = 100;
const EARTH_RADIUS_KM = 6371.0088;

export interface Report {
  latitude: number;
  longitude: number;
  gender: string | null;
  signature: string | null;
}

export function saveReport(db: DB, userId: number, report: Report, now = Date.now()): number {
  db.prepare(
    `INSERT INTO nearby_reports (user_id, latitude, longitude, gender, signature, reported_at)
     VALUES (?, ?, ?, ?, ?, ?)
     ON CONFLICT(user_id) DO UPDATE SET latitude = excluded.latitude, longitude = excluded.longitude,
       gender = excluded.gender, signature = excluded.signature, reported_at = excluded.reported_at`,
  ).run(userId, report.latitude, report.longitude, report.gender, report.signature, now);
  return now + REPORT_TTL_MS;
}

export function clearReport(db: DB, userId: number): void {
  db.prepare("DELETE FROM nearby_reports WHERE user_id = ?").run(userId);
}

/** Test control: makes a report look `minutes` old. Answers whether there was one. */
export function ageReport(db: DB, userId: number, minutes: number, now = Date.now()): boolean {
  return (
    db.prepare("UPDATE nearby_reports SET reported_at = ? WHERE user_id = ?").run(now - minutes * 60_000, userId)
      .changes > 0
  );
}

/** Great-circle distance (haversine) in kilometres. */
export function distanceKm(lat1: number, lng1: number, lat2: number, lng2: number): number {
  const rad = (deg: number) => (deg * Math.PI) / 180;
  const dLat = rad(lat2 - lat1);
  const dLng = rad(lng2 - lng1);
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(rad(lat1)) * Math.cos(rad(lat2)) * Math.sin(dLng / 2) ** 2;
  return 2 * EARTH_RADIUS_KM * Math.asin(Math.min(1, Math.sqrt(h)));
}

/**
 * Distances go out coarsened: near ones in whole hundreds of metres (rounded
 * up), so that three readings from different places cannot pin someone down
 * to the metre.
 */
export function formatDistance(km: number): string {
  if (km < 0.1) return "<100 m";
  const hundreds = Math.ceil(km * 10);
  if (hundreds < 10) return `${hundreds * 100} m`;
  if (km < 10) return `${Math.max(1, Math.round(km * 10) / 10).toFixed(1)} km`;
  return `${Math.round(km)} km`;
}

interface ReportRow {
  user_id: number;
  latitude: number;
  longitude: number;
  gender: string | null;
  signature: string | null;
  username: string;
  nickname: string;
  avatar_url: string | null;
  user_gender: string | null;
  user_signature: string;
}

/**
 * Others with a report in force within the radius, nearest first. Their
 * coordinates never leave this function, only the distance text. Without a
 * report of one's own in force nobody is listed.
 */
export function nearbyUsers(db: DB, viewerId: number, radiusKm: number, now = Date.now()) {
  const since = now - REPORT_TTL_MS;
  const own = db
    .prepare("SELECT latitude, longitude FROM nearby_reports WHERE user_id = ? AND reported_at > ?")
    .get(viewerId, since) as { latitude: number; longitude: number } | undefined;
  if (!own) throw conflict("share your location first: you have no location report from the last 30 minutes");
  const rows = db
    .prepare(
      `SELECT r.*, u.username, u.nickname, u.avatar_url, u.gender AS user_gender, u.signature AS user_signature
         FROM nearby_reports r JOIN users u ON u.id = r.user_id
        WHERE r.user_id != @viewer AND r.reported_at > @since
          AND NOT EXISTS (SELECT 1 FROM blocks b
                           WHERE (b.blocker_id = @viewer AND b.blocked_id = r.user_id)
                              OR (b.blocker_id = r.user_id AND b.blocked_id = @viewer))`,
    )
    .all({ viewer: viewerId, since }) as ReportRow[];
  return rows
    .map((r) => ({ row: r, km: distanceKm(own.latitude, own.longitude, r.latitude, r.longitude) }))
    .filter((hit) => hit.km <= radiusKm)
    .sort((a, b) => a.km - b.km)
    .slice(0, NEARBY_LIMIT)
    .map(({ row, km }) => ({
      id: String(row.user_id),
      username: row.username,
      nickname: row.nickname,
      avatar_url: row.avatar_url,
      gender: row.gender ?? row.user_gender ?? "",
      signature: row.signature ?? row.user_signature,
      distance: formatDistance(km),
    }));
}
