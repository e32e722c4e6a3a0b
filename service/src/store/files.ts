// Uploaded files and the rule that media references name one of them.
import { DomainError } from "./errors";
import type { DB } from "./db";
import { nowIso } from "./time";

/**
 * What a stored file is served as, by extension. Kinds that a browser would
 * run as a page from this origin (html, svg, xml) are served as plain bytes.
 */
const SERVED_TYPES: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  heic: "image/heic",
  webm: "audio/webm",
  ogg: "audio/ogg",
  opus: "audio/ogg",
  mp3: "audio/mpeg",
  m4a: "audio/mp4",
  aac: "audio/aac",
  wav: "audio/wav",
  mp4: "video/mp4",
  mov: "video/quicktime",
  pdf: "application/pdf",
  txt: "text/plain; charset=utf-8",
  zip: "application/zip",
};

export function servedType(name: string): string {
  const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  return SERVED_TYPES[ext] ?? "application/octet-stream";
}

export function storeFile(
  db: DB,
  file: { name: string; ownerId: number | null; kind: string; data: Buffer },
): string {
  db.prepare(
    `INSERT INTO files (name, owner_id, kind, content_type, size, data, created_at)
     VALUES (?, ?, ?, ?, ?, ?, ?)`,
  ).run(
    file.name,
    file.ownerId,
    file.kind,
    servedType(file.name),
    file.data.length,
    file.data,
    nowIso(),
  );
  return `/files/${file.name}`;
}

export interface FileRow {
  name: string;
  kind: string;
  content_type: string;
  size: number;
  data: Buffer;
}

export function findFile(db: DB, name: string): FileRow | undefined {
  return db.prepare("SELECT * FROM files WHERE name = ?").get(name) as FileRow | undefined;
}

/**
 * Media references must be paths of files this service stores. Clients fetch
 * them as service origin + path, so anything else (another host, "@host",
 * "/../") would make every viewer fetch what the sender chose.
 */
export const MEDIA_URL_RE = /^\/files\/[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;

/** A path answered by an image upload to this service; `what` names it in the error. */
export function requireUploadedImage(db: DB, path: unknown, what: string): string {
  if (typeof path !== "string" || !MEDIA_URL_RE.test(path)) {
    throw new DomainError("invalid", `${what} must be a path under /files/ returned by an upload`);
  }
  const row = findFile(db, path.slice("/files/".length));
  if (!row) throw new DomainError("invalid", `${what} names no uploaded file`);
  if (row.kind !== "image") throw new DomainError("invalid", `${what} must be an image upload`);
  return path;
}
