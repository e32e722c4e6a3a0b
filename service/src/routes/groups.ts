// Group settings, membership, ownership, invite codes and join requests.
import type { Deps } from "../deps";
import { badRequest, notFound } from "../http/answers";
import { optionalBoolean, parseId, readText, readUserId, type JsonObject } from "../http/request";
import type { Reply, Router } from "../http/router";
import { memberIds } from "../store/conversations";
import {
  addToGroup,
  ANNOUNCEMENT_MAX,
  approveJoinRequest,
  createGroupWithFriends,
  GROUP_NAME_MAX,
  groupByInvite,
  inviteFor,
  joinByInvite,
  leaveGroup,
  memberCount,
  ownerOf,
  pendingJoinRequests,
  rejectJoinRequest,
  removeMember,
  renameGroup,
  renewInvite,
  requireFriendToAdd,
  requireGroupMember,
  requireOwner,
  setAnnouncement,
  transferOwnership,
  type GroupRow,
  type Invite,
} from "../store/groups";
import type { DB } from "../store/db";

/** The friends named in a new group's `member_ids`, each once, the creator left out. */
function readGroupFriends(db: DB, body: JsonObject, userId: number): number[] {
  const ids = body.member_ids;
  if (!Array.isArray(ids)) throw badRequest("member_ids must be a list of user ids");
  const friends: number[] = [];
  for (const raw of ids) {
    if (typeof raw !== "string" && typeof raw !== "number") throw badRequest("member_ids must be a list of user ids");
    const id = parseId(String(raw));
    if (id === userId || (id !== null && friends.includes(id))) continue;
    friends.push(requireFriendToAdd(db, userId, id));
  }
  if (friends.length === 0) throw badRequest("member_ids must name at least one friend");
  return friends;
}

function readGroupName(body: JsonObject): string {
  return readText(body, "name", 1, GROUP_NAME_MAX);
}

/** POST /api/conversations with type "group": the creator owns it, the others must be friends. */
export function createGroup(deps: Deps, body: JsonObject, userId: number): Reply {
  const name = readGroupName(body);
  const friends = readGroupFriends(deps.db, body, userId);
  const id = createGroupWithFriends(deps.db, userId, name, friends);
  deps.hub.sendFrame([userId, ...friends], "conversation_created", { conversation_id: String(id) });
  return { status: 201, body: { id: String(id), created: true } };
}

export function registerGroupRoutes(router: Router, deps: Deps): void {
  const { db, hub } = deps;
  const conversationId = (group: GroupRow) => String(group.id);
  // Any frame but typing makes a client sync, which is how members see the change.
  const tellMembers = (group: GroupRow) =>
    hub.sendFrame(memberIds(db, group.id), "conversation_updated", { conversation_id: conversationId(group) });
  const tellJoined = (group: GroupRow, userId: number) => {
    hub.sendFrame([userId], "conversation_created", { conversation_id: conversationId(group) });
    hub.sendFrame(memberIds(db, group.id).filter((id) => id !== userId), "conversation_updated", {
      conversation_id: conversationId(group),
    });
  };
  const tellGone = (group: GroupRow, userId: number, reason: "removed" | "left") =>
    hub.sendFrame([userId], "conversation_removed", { conversation_id: conversationId(group), reason });
  const ok = { status: 200, body: { ok: true } };
  const inviteBody = (invite: Invite) => ({
    code: invite.code,
    url: `${deps.origin()}/g/${invite.code}`,
    need_approval: invite.need_approval,
  });

  // Every route that changes a group is an authedWrite: the body is read first, then the
  // membership and owner checks and the writes run in one transaction.
  router.authedWrite("PATCH", "/api/conversations/:conv", ({ params, userId }, body) => {
    const group = requireGroupMember(db, params.conv, userId);
    const name = readGroupName(body);
    renameGroup(db, group, name);
    tellMembers(group);
    return { status: 200, body: { ok: true, name } };
  });

  router.authedWrite("POST", "/api/conversations/:conv/announcement", ({ params, userId }, body) => {
    const group = requireGroupMember(db, params.conv, userId);
    requireOwner(db, group, userId, "set the announcement");
    const text = readText(body, "text", 0, ANNOUNCEMENT_MAX);
    setAnnouncement(db, group, text);
    tellMembers(group);
    return { status: 200, body: { ok: true, announcement: text } };
  });

  router.authedWrite("POST", "/api/conversations/:conv/members", ({ params, userId }, body) => {
    const group = requireGroupMember(db, params.conv, userId);
    const friendId = requireFriendToAdd(db, userId, readUserId(body, "user_id"));
    addToGroup(db, group, friendId);
    tellJoined(group, friendId);
    return ok;
  });

  router.authedWrite(
    "DELETE",
    "/api/conversations/:conv/members/:uid",
    ({ params, userId }) => {
      const group = requireGroupMember(db, params.conv, userId);
      requireOwner(db, group, userId, "remove members");
      const targetId = parseId(params.uid);
      if (targetId === null) throw notFound("not a member of this group");
      removeMember(db, group, userId, targetId);
      tellGone(group, targetId, "removed");
      tellMembers(group);
      return ok;
    },
    { body: false },
  );

  router.authedWrite("POST", "/api/conversations/:conv/transfer", ({ params, userId }, body) => {
    const group = requireGroupMember(db, params.conv, userId);
    requireOwner(db, group, userId, "transfer the group");
    const targetId = readUserId(body, "user_id");
    if (targetId === null) throw notFound("not a member of this group");
    transferOwnership(db, group, userId, targetId);
    tellMembers(group);
    return ok;
  });

  router.authedWrite(
    "POST",
    "/api/conversations/:conv/leave",
    ({ params, userId }) => {
      const group = requireGroupMember(db, params.conv, userId);
      const { ended, newOwnerId } = leaveGroup(db, group, userId);
      tellGone(group, userId, "left");
      if (!ended) tellMembers(group);
      return {
        status: 200,
        body: { ok: true, ended, new_owner_id: newOwnerId === null ? null : String(newOwnerId) },
      };
    },
    { body: false },
  );

  router.authed("GET", "/api/conversations/:conv/join-requests", ({ params, userId }) => {
    const group = requireGroupMember(db, params.conv, userId);
    requireOwner(db, group, userId, "see join requests");
    return { status: 200, body: { requests: pendingJoinRequests(db, group) } };
  });

  router.authedWrite(
    "POST",
    "/api/conversations/:conv/join-requests/:rid/approve",
    ({ params, userId }) => {
      const group = requireGroupMember(db, params.conv, userId);
      requireOwner(db, group, userId, "approve join requests");
      const joinedId = approveJoinRequest(db, group, params.rid);
      tellJoined(group, joinedId);
      return ok;
    },
    { body: false },
  );

  router.authedWrite(
    "POST",
    "/api/conversations/:conv/join-requests/:rid/reject",
    ({ params, userId }) => {
      const group = requireGroupMember(db, params.conv, userId);
      requireOwner(db, group, userId, "reject join requests");
      const requesterId = rejectJoinRequest(db, group, params.rid);
      hub.sendFrame([userId, requesterId], "group_join_request_rejected", { conversation_id: conversationId(group) });
      return ok;
    },
    { body: false },
  );

  router.authedWrite("POST", "/api/conversations/:conv/invite", ({ params, userId }, body) => {
    const group = requireGroupMember(db, params.conv, userId);
    const needApproval = optionalBoolean(body, "need_approval");
    const invite = inviteFor(db, group, userId, needApproval);
    if (needApproval !== null) tellMembers(group);
    return { status: 200, body: inviteBody(invite) };
  });

  // A new code with the same approval setting: whoever holds the old one can no longer use it.
  router.authedWrite(
    "POST",
    "/api/conversations/:conv/invite/renew",
    ({ params, userId }) => {
      const group = requireGroupMember(db, params.conv, userId);
      const invite = renewInvite(db, group, userId);
      tellMembers(group);
      return { status: 200, body: inviteBody(invite) };
    },
    { body: false },
  );

  // Anyone holding a code may see what it leads to, and nothing more; counted per address so
  // that nobody walks through the codes.
  router.open("GET", "/api/invite/:code/info", ({ req, params }) => {
    deps.limits.inviteInfo.take(req.socket.remoteAddress ?? "unknown");
    const group = groupByInvite(db, params.code);
    return {
      status: 200,
      body: {
        code: group.invite_code,
        name: group.name ?? "",
        members: memberCount(db, group.id),
        need_approval: group.invite_need_approval === 1,
      },
    };
  });

  router.authedWrite(
    "GET",
    "/api/invite/:code",
    ({ params, userId }) => {
      const group = groupByInvite(db, params.code);
      const { outcome, requestId } = joinByInvite(db, group, userId);
      if (outcome === "joined") tellJoined(group, userId);
      if (outcome === "pending") {
        const owner = ownerOf(db, group.id);
        if (owner !== null) {
          hub.sendFrame([owner], "group_join_request", { conversation_id: conversationId(group), request_id: requestId });
        }
      }
      return {
        status: 200,
        body: {
          pending: outcome === "pending",
          already: outcome === "already",
          ...(outcome === "pending" ? {} : { conversation_id: conversationId(group) }),
        },
      };
    },
    { body: false },
  );
}
