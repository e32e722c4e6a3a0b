// Friends, remarks, friend requests and blocks.
import type { Deps } from "../deps";
import { badRequest, conflict, forbidden, HttpError, notFound, tooManyRequests } from "../http/answers";
import { charCount, optionalString, parseId, requireString, type JsonObject } from "../http/request";
import type { Router } from "../http/router";
import {
  answerRequest,
  areFriends,
  blockUser,
  declinedWait,
  findRequest,
  insertRequest,
  isBlockedBetween,
  listBlocked,
  listFriends,
  pendingBetween,
  pendingRequestsTo,
  setRemark,
  unblockUser,
  unfriend,
} from "../store/friends";
import { waitText } from "../store/time";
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

/** Longest message of a friend request, in characters. */
export const REQUEST_MESSAGE_MAX = 100;

function readRequestMessage(body: JsonObject): string {
  const message = (optionalString(body, "message") ?? "").trim();
  if (charCount(message) > REQUEST_MESSAGE_MAX) {
    throw badRequest(`message must be at most ${REQUEST_MESSAGE_MAX} characters`);
  }
  return message;
}

export function registerFriendRoutes(router: Router, deps: Deps): void {
  const { db, hub } = deps;

  router.authed("GET", "/api/friends", ({ userId }) => ({
    status: 200,
    body: { friends: listFriends(db, userId) },
  }));

  router.authedWrite("PATCH", "/api/friends/:uid/remark", ({ params, userId }, body) => {
    const friendId = parseId(params.uid);
    if (friendId === null || !findUserById(db, friendId)) throw notFound("user not found");
    if (!areFriends(db, userId, friendId)) throw forbidden("a remark can only be set for a friend");
    const remark = requireString(body, "remark").trim();
    if ([...remark].length > REMARK_MAX) {
      throw badRequest(`remark must be at most ${REMARK_MAX} characters`);
    }
    // The remark is the caller's own: only their side of the friendship changes.
    setRemark(db, userId, friendId, remark);
    return { status: 200, body: { remark } };
  });

  // Ends a friendship without a block: either may ask again later.
  router.authedWrite(
    "DELETE",
    "/api/friends/:uid",
    ({ params, userId }) => {
      const friendId = parseId(params.uid);
      if (friendId === null || !findUserById(db, friendId)) throw notFound("user not found");
      if (!unfriend(db, userId, friendId)) throw notFound("not friends with this user");
      hub.sendFrame([friendId], "friend_removed", { user_id: String(userId) });
      // The caller's other sessions drop the friend too.
      hub.sendFrame([userId], "friend_removed", { user_id: String(friendId) });
      return { status: 200, body: {} };
    },
    { body: false },
  );

  router.authed("GET", "/api/friends/requests", ({ userId }) => ({
    status: 200,
    body: { requests: pendingRequestsTo(db, userId) },
  }));

  router.authedWrite("POST", "/api/friends/requests", ({ userId }, body) => {
    const toId = readTarget(body.to_user_id);
    const message = readRequestMessage(body);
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
    // Someone who declined is not asked again at once, and hears nothing of the attempt.
    const wait = declinedWait(db, userId, toId);
    if (wait > 0) {
      throw tooManyRequests(
        `this user declined your friend request; you can ask again in ${waitText(wait)}`,
        wait / 1000,
      );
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
    router.authedWrite(
      "POST",
      `/api/friends/requests/:req/${action}`,
      ({ params, userId }) => {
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
      },
      { body: false },
    );
  answerRoute("accept");
  answerRoute("reject");

  /** The other party of a block: an existing user other than the caller. */
  const blockTarget = (idText: string, userId: number): number => {
    const id = parseId(idText);
    if (id === null || !findUserById(db, id)) throw notFound("user not found");
    if (id === userId) throw badRequest("cannot block yourself");
    return id;
  };

  // The caller's own blocks, for a list to lift them from; never who has blocked the caller.
  router.authed("GET", "/api/blocks", ({ userId }) => ({
    status: 200,
    body: { blocks: listBlocked(db, userId) },
  }));

  router.authedWrite(
    "POST",
    "/api/blocks/:uid",
    ({ params, userId }) => {
      const blockedId = blockTarget(params.uid, userId);
      const wasFriend = blockUser(db, userId, blockedId);
      hub.sendFrame([userId], "user_blocked", { user_id: String(blockedId), was_friend: wasFriend });
      // The other side only hears that the friendship ended, not that it was a block.
      if (wasFriend) hub.sendFrame([blockedId], "friend_removed", { user_id: String(userId) });
      return { status: 200, body: { was_friend: wasFriend } };
    },
    { body: false },
  );

  router.authedWrite(
    "DELETE",
    "/api/blocks/:uid",
    ({ params, userId }) => {
      const blockedId = blockTarget(params.uid, userId);
      unblockUser(db, userId, blockedId);
      hub.sendFrame([userId], "user_unblocked", { user_id: String(blockedId) });
      return { status: 200, body: {} };
    },
    { body: false },
  );
}
