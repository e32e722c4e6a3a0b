// Finding other users: by name, by phone number, by id.
import type { Deps } from "../deps";
import { notFound } from "../http/answers";
import { parseId, readJsonObject, requireString } from "../http/request";
import type { Router } from "../http/router";
import { friendshipOf, isBlockedBetween } from "../store/friends";
import { findUserById, findUserByPhone, searchUsers, userCard } from "../store/users";

export function registerUserRoutes(router: Router, deps: Deps): void {
  const { db } = deps;

  // Registered before "/api/users/:uid", which would otherwise take these paths as ids.
  router.authed("GET", "/api/users/search", ({ url, userId }) => ({
    status: 200,
    body: { users: searchUsers(db, userId, url.searchParams.get("q") ?? "") },
  }));

  // Counted per user, misses and hits alike: a phone number is easy to guess, and walking
  // through a range of them would tie numbers to accounts.
  router.authed("POST", "/api/users/by-phone", async ({ req, userId }) => {
    deps.limits.phoneLookup.take(String(userId));
    const phone = requireString(await readJsonObject(req), "phone");
    const user = findUserByPhone(db, userId, phone);
    return { status: 200, body: user ? { user } : {} };
  });

  router.authed("GET", "/api/users/:uid", ({ params, userId }) => {
    const id = parseId(params.uid);
    const row = id === null ? undefined : findUserById(db, id);
    const isSelf = row?.id === userId;
    // With a block between the two, either way, the profile reads as missing,
    // just as such a user is missing from searches.
    if (!row || (!isSelf && isBlockedBetween(db, userId, row.id))) throw notFound("user not found");
    const friendship = isSelf ? undefined : friendshipOf(db, userId, row.id);
    const card = userCard(row);
    return {
      status: 200,
      body: {
        id: card.id,
        username: card.username,
        nickname: card.nickname,
        remark: friendship?.remark ?? "",
        avatar_url: card.avatar_url,
        signature: card.signature,
        gender: card.gender,
        region: card.region,
        is_self: isSelf,
        friend_since: friendship?.created_at ?? null,
      },
    };
  });
}
