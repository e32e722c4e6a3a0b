// Uploads and serving stored files, with byte ranges for media players.
import crypto from "node:crypto";
import type { ServerResponse } from "node:http";
import type { Deps } from "../deps";
import { badRequest, notFound } from "../http/answers";
import { readBody } from "../http/request";
import type { RequestContext, Router } from "../http/router";
import { findFile, storeFile, type FileRow } from "../store/files";

export const FILE_SIZE_LIMIT = 25 * 1024 * 1024;

const KINDS = new Set(["image", "voice", "file"]);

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
    const row = findFile(db, ctx.params.name);
    if (!row) throw notFound("file not found");
    sendFile(ctx, row);
  };
  // Files are fetched without a sign-in: their random names are the access right.
  router.open("GET", "/files/:name", serve);
  router.open("HEAD", "/files/:name", serve);
}
