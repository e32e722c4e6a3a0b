import type { Deps } from "../deps";
import { badRequest, conflict, forbidden, HttpError, notFound } from "../http/answers";
import { optionalString, parseId, readJsonObject, requireString } from "../http/request";
import type { Router } from "../http/router";
import {
  answerRequest,
  areFriends,
  blockUser,
  findRequest,
  insertRequest,
  isBlockedBetween,
  listFriends,
  pendingBetween,
  pendingRequestsTo,
  setRemark,
  unblockUser,
} from "../store/friends";
import { findUserById } from "../store/users";

/** Longest remark, in characters (code points), not UTF-16 units. */
export const REMARK_MAX = 60;

function readTarget(value: unknown): number {
  if (typeof value !== "string" && typeof value !== "number") {
    throw badRequest("to_user_id must be a user id");
  }
  const id = parseId(String(value));
  if (id === null) throw notFound("user not found");
  return id;
}

export function registerFriendRoutes(router: Router, deps: Deps): void {
  const { db, hub } = deps;

  router.authed("GET", "/api/friends", ({ userId }) => ({
    status: 200,
    body: { friends: listFriends(db, userId) },
  }));

  router.authed("PATCH", "/api/friends/:uid/remark", async ({ req, params, userId }) => {
    const friendId = parseId(params.uid);
    if (friendId === null || !findUserById(db, friendId)) throw notFound("user not found");
    if (!areFriends(db, userId, friendId)) throw forbidden("a remark can only be set for a friend");
    const remark = requireString(await readJsonObject(req), "remark").trim();
    if ([...remark].length > REMARK_MAX) {
      throw badRequest(`remark must be at most ${REMARK_MAX} characters`);
    }
    // The remark is the caller's own: only their side of the friendship changes.
    setRemark(db, userId, friendId, remark);
    return { status: 200, body: { remark } };
  });

  router.authed("GET", "/api/friends/requests", ({ userId }) => ({
    status: 200,
    body: { requests: pendingRequestsTo(db, userId) },
  }));

  router.authed("POST", "/api/friends/requests", async ({ req, userId }) => {
    const body = await readJsonObject(req);
    const toId = readTarget(body.to_user_id);
    const message = optionalString(body, "message") ?? "";
    if (!findUserById(db, toId)) throw notFound("user not found");
    if (toId === userId) throw badRequest("cannot add yourself as a friend");
    if (areFriends(db, userId, toId)) throw conflict("already friends");
    if (isBlockedBetween(db, userId, toId)) throw forbidden("cannot add this user as a friend");

    // Two people asking each other are simply friends.
    const reverse = pendingBetween(db, toId, userId);
    if (reverse) {
      answerRequest(db, reverse, true);
      hub.sendFrame([userId, toId], "friend_request_accepted", { id: reverse.id });
      return { status: 200, body: { id: reverse.id, status: "accepted" } };
    }
    const earlier = pendingBetween(db, userId, toId);
    if (earlier) {
      db.prepare("UPDATE friend_requests SET message = ? WHERE id = ?").run(message, earlier.id);
    }
    const id = earlier ? earlier.id : insertRequest(db, userId, toId, message);
    hub.sendFrame([toId], "friend_request", { id, from_user_id: String(userId) });
    return { status: earlier ? 200 : 201, body: { id, status: "pending" } };
  });

  const answerRoute = (action: "accept" | "reject") =>
    router.authed("POST", `/api/friends/requests/:req/${action}`, ({ params, userId }) => {
      const id = parseId(params.req);
      const request = id === null ? undefined : findRequest(db, id);
      // Someone else's request is reported as missing, not as forbidden.
      if (!request || request.to_id !== userId) throw notFound("friend request not found");
      if (request.status !== "pending") {
        throw new HttpError(409, "friend request already answered");
      }
      if (action === "accept" && isBlockedBetween(db, request.from_id, request.to_id)) {
        throw forbidden("cannot add this user as a friend");
      }
      answerRequest(db, request, action === "accept");
      if (action === "accept") {
        hub.sendFrame([request.from_id, userId], "friend_request_accepted", { id: request.id });
      } else {
        hub.sendFrame([userId], "friend_request_rejected", { id: request.id });
      }
      return { status: 200, body: { ok: true } };
    });
  answerRoute("accept");
  answerRoute("reject");

  /** The other party of a block: an existing user other than the caller. */
  const blockTarget = (idText: string, userId: number): number => {
    const id = parseId(idText);
    if (id === null || !findUserById(db, id)) throw notFound("user not found");
    if (id === userId) throw badRequest("cannot block yourself");
    return id;
  };

  router.authed("POST", "/api/blocks/:uid", ({ params, userId }) => {
    const blockedId = blockTarget(params.uid, userId);
    const wasFriend = blockUser(db, userId, blockedId);
    hub.sendFrame([userId], "user_blocked", { user_id: String(blockedId), was_friend: wasFriend });
    // The other side only hears that the friendship ended, not that it was a block.
    if (wasFriend) hub.sendFrame([blockedId], "friend_removed", { user_id: String(userId) });
    return { status: 200, body: { was_friend: wasFriend } };
  });

  router.authed("DELETE", "/api/blocks/:uid", ({ params, userId }) => {
    const blockedId = blockTarget(params.uid, userId);
    unblockUser(db, userId, blockedId);
    hub.sendFrame([userId], "user_unblocked", { user_id: String(blockedId) });
    return { status: 200, body: {} };
  });
}
