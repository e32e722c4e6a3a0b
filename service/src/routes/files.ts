import crypto from "node:crypto";
import type { ServerResponse } from "node:http";
import type { DB } from "../db";
import type { Deps } from "../deps";
import { badRequest, notFound, readBody } from "../http";
import type { RequestContext, Router } from "../router";
import { nowIso } from "../time";

export const FILE_SIZE_LIMIT = 25 * 1024 * 1024;

const KINDS = new Set(["image", "voice", "file"]);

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

/** Extension to store an upload under when the client names none. */
const EXT_BY_UPLOAD_TYPE: Record<string, string> = {
  "image/jpeg": "jpg",
  "image/png": "png",
  "image/gif": "gif",
  "image/webp": "webp",
  "audio/webm": "webm",
  "audio/ogg": "ogg",
  "audio/mpeg": "mp3",
  "audio/mp4": "m4a",
  "audio/wav": "wav",
  "video/mp4": "mp4",
};

const DEFAULT_EXT: Record<string, string> = { image: "jpg", voice: "webm", file: "bin" };

function chooseExt(kind: string, ext: string | null, uploadType: string | undefined): string {
  if (ext !== null) {
    // A name part that cannot be used as-is (a "文档" or "tar-gz" file) is
    // still stored, as plain bytes, rather than refusing the user's file.
    return /^[A-Za-z0-9]{1,8}$/.test(ext) ? ext.toLowerCase() : "bin";
  }
  const mime = (uploadType ?? "").split(";")[0].trim().toLowerCase();
  return EXT_BY_UPLOAD_TYPE[mime] ?? DEFAULT_EXT[kind];
}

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

interface FileRow {
  name: string;
  kind: string;
  content_type: string;
  size: number;
  data: Buffer;
}

/** One "bytes=a-b" range, or null for the whole file (or a range we do not serve). */
function parseRange(header: string | undefined, size: number): [number, number] | "invalid" | null {
  const match = /^bytes=(\d*)-(\d*)$/.exec(header ?? "");
  if (!match || (match[1] === "" && match[2] === "")) return null;
  let start: number;
  let end: number;
  if (match[1] === "") {
    start = Math.max(0, size - Number(match[2]));
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === "" ? size - 1 : Math.min(Number(match[2]), size - 1);
  }
  return start > end || start >= size ? "invalid" : [start, end];
}

function sendFile(ctx: RequestContext, row: FileRow): void {
  const res: ServerResponse = ctx.res;
  const headers: Record<string, string | number> = {
    "Content-Type": row.content_type,
    "Cache-Control": "public, max-age=31536000, immutable",
    "X-Content-Type-Options": "nosniff",
    "Accept-Ranges": "bytes",
  };
  if (row.kind === "file") headers["Content-Disposition"] = `attachment; filename="${row.name}"`;
  const range = parseRange(ctx.req.headers.range, row.size);
  if (range === "invalid") {
    res.writeHead(416, { ...headers, "Content-Range": `bytes */${row.size}` });
    res.end();
    return;
  }
  const [start, end] = range ?? [0, row.size - 1];
  if (range) headers["Content-Range"] = `bytes ${start}-${end}/${row.size}`;
  headers["Content-Length"] = row.size === 0 ? 0 : end - start + 1;
  res.writeHead(range ? 206 : 200, headers);
  res.end(row.data.subarray(start, end + 1));
}

export function registerFileRoutes(router: Router, deps: Deps): void {
  const { db } = deps;

  router.authed("POST", "/api/files", async ({ req, url, userId }) => {
    const kind = url.searchParams.get("kind") ?? "";
    if (!KINDS.has(kind)) throw badRequest("kind must be image, voice or file");
    const ext = chooseExt(kind, url.searchParams.get("ext"), req.headers["content-type"]);
    const data = await readBody(req, FILE_SIZE_LIMIT);
    if (data.length === 0) throw badRequest("empty upload");
    const name = `${crypto.randomBytes(16).toString("hex")}.${ext}`;
    const path = storeFile(db, { name, ownerId: userId, kind, data });
    return { status: 201, body: { url: path, size: data.length, kind } };
  });

  const serve = (ctx: RequestContext) => {
    const row = db.prepare("SELECT * FROM files WHERE name = ?").get(ctx.params.name) as
      | FileRow
      | undefined;
    if (!row) throw notFound("file not found");
    sendFile(ctx, row);
  };
  // Files are fetched without a sign-in: their random names are the access right.
  router.open("GET", "/files/:name", serve);
  router.open("HEAD", "/files/:name", serve);
}
