// The signed-in user's own profile, avatar and share code, and finding a user by share code.
import type { Deps } from "../deps";
import { badRequest, HttpError, notFound } from "../http/answers";
import { charCount, type JsonObject } from "../http/request";
import type { Router } from "../http/router";
import { requireUploadedImage } from "../store/files";
import {
  findUserById,
  findUserByShareCode,
  peopleWhoSee,
  publicUser,
  rotateShareCode,
  setAvatar,
  shareCodeOf,
  updateProfile,
  type ProfileChanges,
} from "../store/users";

export const NICKNAME_MAX = 30;
export const REGION_MAX = 30;
export const SIGNATURE_MAX = 60;
const GENDERS = ["male", "female", "secret"];
const EDITABLE = ["nickname", "gender", "region", "signature"];

function readLimited(body: JsonObject, field: string, max: number): string {
  const value = body[field];
  if (typeof value !== "string") throw badRequest(`${field} must be a string`);
  const text = value.trim();
  if (charCount(text) > max) throw badRequest(`${field} must be at most ${max} characters`);
  return text;
}

/** Only the fields sent change; anything else in the body is refused, not ignored. */
function readProfileChanges(body: JsonObject): ProfileChanges {
  const fields = Object.keys(body);
  const stranger = fields.find((f) => !EDITABLE.includes(f));
  if (stranger !== undefined) throw badRequest(`${stranger} cannot be changed here`);
  if (fields.length === 0) throw badRequest(`nothing to change: send ${EDITABLE.join(", ")}`);
  const changes: ProfileChanges = {};
  if ("nickname" in body) {
    const nickname = readLimited(body, "nickname", NICKNAME_MAX);
    if (nickname === "") throw badRequest("nickname must not be empty");
    changes.nickname = nickname;
  }
  if ("gender" in body) {
    const gender = body.gender;
    if (gender !== null && (typeof gender !== "string" || !GENDERS.includes(gender))) {
      throw badRequest("gender must be male, female, secret or null");
    }
    changes.gender = gender;
  }
  if ("region" in body) {
    const region = body.region === null ? "" : readLimited(body, "region", REGION_MAX);
    changes.region = region === "" ? null : region;
  }
  if ("signature" in body) {
    changes.signature = body.signature === null ? "" : readLimited(body, "signature", SIGNATURE_MAX);
  }
  return changes;
}

export function registerProfileRoutes(router: Router, deps: Deps): void {
  const { db, hub } = deps;
  const me = (userId: number) => {
    const row = findUserById(db, userId);
    if (!row) throw new HttpError(500, "account vanished");
    return publicUser(row);
  };
  // Friends and chat partners sync to pick up the new name or picture.
  const tellWhoSees = (userId: number) => hub.sendFrame(peopleWhoSee(db, userId), "user_updated", { user_id: String(userId) });

  router.authed("GET", "/api/users/me/qrcode", ({ userId }) => ({
    status: 200,
    body: { code: shareCodeOf(db, userId) },
  }));

  router.authed("POST", "/api/users/me/qrcode/rotate", ({ userId }) => ({
    status: 200,
    body: { code: rotateShareCode(db, userId) },
  }));

  router.authed("GET", "/api/users/by-code/:code", ({ params, userId }) => {
    const user = findUserByShareCode(db, userId, params.code);
    if (!user) throw notFound("no user has this code");
    return { status: 200, body: user };
  });

  router.authedWrite("PATCH", "/api/users/me/profile", ({ userId }, body) => {
    updateProfile(db, userId, readProfileChanges(body));
    tellWhoSees(userId);
    return { status: 200, body: me(userId) };
  });

  router.authedWrite("PATCH", "/api/users/me/avatar", ({ userId }, body) => {
    setAvatar(db, userId, requireUploadedImage(db, body.avatar_url, "avatar_url"));
    tellWhoSees(userId);
    return { status: 200, body: me(userId) };
  });
}
