// Location reports kept only as coarse grid cells, how often they may move, and who is near.
import { DomainError } from "./errors";
import type { DB } from "./db";
import { waitText } from "./time";

export const REPORT_TTL_MS = 30 * 60 * 1000;
/** The only radii a query may ask for, in kilometres; without one the default applies. */
export const RADII_KM = [1, 5, 10, 50] as const;
export const DEFAULT_RADIUS_KM = 10;
export const NEARBY_LIMIT = 100;
const EARTH_RADIUS_KM = 6371.0088;

/**
 * Positions are kept only as the centre of their grid cell, about 500 m a side: rows of equal
 * latitude, each cut into as many equal columns as fit around the globe at its centre. Every
 * answer is worked out from cell centres alone, so two people in one cell look the same to any
 * query, from anywhere, however many are made: nobody can be placed closer than their cell.
 */
const GRID_ROWS = 40_000;
const ROW_DEG = 180 / GRID_ROWS; // 0.0045 degrees of latitude, about 500 m
export const CELL_M = Math.round(((ROW_DEG * Math.PI) / 180) * EARTH_RADIUS_KM * 1000);

/** How often a report may land in another cell: moving about is fine, probing is not. */
export const MOVES_MAX = 5;
export const MOVE_WINDOW_MS = 60 * 60 * 1000;

export interface Cell {
  key: string;
  latitude: number;
  longitude: number;
}

const rad = (deg: number) => (deg * Math.PI) / 180;

export function cellOf(latitude: number, longitude: number): Cell {
  const row = Math.min(GRID_ROWS - 1, Math.max(0, Math.floor((latitude + 90) / ROW_DEG)));
  const centreLat = -90 + (row + 0.5) * ROW_DEG;
  const columns = Math.max(1, Math.floor((360 * Math.cos(rad(centreLat))) / ROW_DEG));
  const colDeg = 360 / columns;
  // 180° east is 180° west: both fall in the first column.
  const col = Math.min(columns - 1, Math.floor((((longitude + 180) % 360) + 360) % 360 / colDeg));
  return { key: `${row}:${col}`, latitude: centreLat, longitude: -180 + (col + 0.5) * colDeg };
}

export interface Report {
  latitude: number;
  longitude: number;
  gender: string | null;
  signature: string | null;
}

/**
 * Refuses a report that would be the user's MOVES_MAX + 1st change of cell within the window.
 * The cell of the last report counts even after the report was cleared, so clearing and sharing
 * again elsewhere is a move too; reporting again from the same cell never is.
 */
function recordMove(db: DB, userId: number, cell: Cell, now: number): void {
  const last = db
    .prepare("SELECT cell FROM nearby_moves WHERE user_id = ? ORDER BY moved_at DESC, rowid DESC LIMIT 1")
    .get(userId) as { cell: string } | undefined;
  if (last?.cell === cell.key) return;
  const since = now - MOVE_WINDOW_MS;
  // Moves older than the window no longer count; the newest row stays to name the last cell.
  db.prepare(
    `DELETE FROM nearby_moves
      WHERE user_id = @user AND moved_at <= @since
        AND rowid != (SELECT MAX(rowid) FROM nearby_moves WHERE user_id = @user)`,
  ).run({ user: userId, since });
  const recent = db
    .prepare("SELECT moved_at FROM nearby_moves WHERE user_id = ? AND moved_at > ? ORDER BY moved_at")
    .all(userId, since) as { moved_at: number }[];
  if (recent.length >= MOVES_MAX) {
    const waitMs = recent[0].moved_at + MOVE_WINDOW_MS - now;
    throw new DomainError(
      "rate_limited",
      `your location changed too often; you can share a new one in ${waitText(waitMs)}`,
      waitMs / 1000,
    );
  }
  db.prepare("INSERT INTO nearby_moves (user_id, cell, moved_at) VALUES (?, ?, ?)").run(userId, cell.key, now);
}

/** Stores the report at its cell's centre; the position sent is not kept. Answers its expiry. */
export function saveReport(db: DB, userId: number, report: Report, now = Date.now()): number {
  const cell = cellOf(report.latitude, report.longitude);
  db.transaction(() => {
    recordMove(db, userId, cell, now);
    db.prepare(
      `INSERT INTO nearby_reports (user_id, latitude, longitude, gender, signature, reported_at)
       VALUES (?, ?, ?, ?, ?, ?)
       ON CONFLICT(user_id) DO UPDATE SET latitude = excluded.latitude, longitude = excluded.longitude,
         gender = excluded.gender, signature = excluded.signature, reported_at = excluded.reported_at`,
    ).run(userId, cell.latitude, cell.longitude, report.gender, report.signature, now);
  })();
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
  const dLat = rad(lat2 - lat1);
  const dLng = rad(lng2 - lng1);
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(rad(lat1)) * Math.cos(rad(lat2)) * Math.sin(dLng / 2) ** 2;
  return 2 * EARTH_RADIUS_KM * Math.asin(Math.min(1, Math.sqrt(h)));
}

/**
 * Distances between cell centres, which come in steps of about one cell: one cell is "<500 m",
 * nearer than a kilometre the nearest hundred metres, then tenths of a kilometre, then whole ones.
 */
export function formatDistance(km: number): string {
  if (km * 1000 < CELL_M / 2) return `<${Math.round(CELL_M / 100) * 100} m`;
  const hundreds = Math.round(km * 10);
  if (hundreds < 10) return `${hundreds * 100} m`;
  if (km < 10) return `${(Math.round(km * 10) / 10).toFixed(1)} km`;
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
 * Others with a report in force within the radius, nearest first, measured between cell
 * centres. Their coordinates never leave this function, only the distance text. Without a
 * report of one's own in force nobody is listed.
 */
export function nearbyUsers(db: DB, viewerId: number, radiusKm: number, now = Date.now()) {
  const since = now - REPORT_TTL_MS;
  const own = db
    .prepare("SELECT latitude, longitude FROM nearby_reports WHERE user_id = ? AND reported_at > ?")
    .get(viewerId, since) as { latitude: number; longitude: number } | undefined;
  if (!own) {
    throw new DomainError("conflict", "share your location first: you have no location report from the last 30 minutes");
  }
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
