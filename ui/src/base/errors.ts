// How a failure reads to the user. Service operations fail with an Error carrying the service's
// text (and, from the service client, the answer's status); host commands reject with a bare
// text, which a user action replaces with its fallback. The service writes its texts in English:
// the ones the UI knows are shown in the chosen language, any other under a translated lead, so
// a Chinese screen never shows a bare English sentence.
import { t, type TKey } from "./i18n";

// The service's texts a user can meet through the screens, and what the UI says instead.
const KNOWN: Record<string, TKey> = {
  "wrong account or password": "svcErr.wrongLogin",
  unauthorized: "svcErr.unauthorized",
  "user not found": "svcErr.userNotFound",
  "username already taken": "svcErr.usernameTaken",
  "email already registered": "svcErr.emailTaken",
  "invalid email address": "svcErr.badEmail",
  "wrong verification code": "svcErr.wrongCode",
  "verification code expired or not requested": "svcErr.codeExpired",
  "no code was sent to this address": "svcErr.codeExpired",
  "already friends": "svcErr.alreadyFriends",
  "cannot add yourself as a friend": "svcErr.addSelf",
  "cannot add this user as a friend": "svcErr.cannotAdd",
  "friend request already answered": "svcErr.requestAnswered",
  "friend request not found": "svcErr.requestAnswered",
  "a remark can only be set for a friend": "svcErr.remarkFriendsOnly",
  "cannot block yourself": "svcErr.blockSelf",
  "cannot start a chat with yourself": "svcErr.chatSelf",
  "conversation not found": "svcErr.convNotFound",
  "not a member of this conversation": "svcErr.notMember",
  "not a member of this group": "svcErr.notMember",
  "group not found": "svcErr.groupNotFound",
  "you are already in the group": "svcErr.alreadyInGroup",
  "already a member of this group": "svcErr.alreadyInGroup",
  "invite code not found": "svcErr.inviteNotFound",
  "no user has this code": "svcErr.codeNoUser",
  "only your friends can be added to a group": "svcErr.friendsOnlyGroup",
  "this poll is closed": "svcErr.pollClosed",
  "a message can only be recalled within 2 minutes of sending": "svcErr.recallLate",
  "message is empty": "svcErr.emptyMessage",
  "nickname must not be empty": "svcErr.emptyNickname",
  "share your location first: you have no location report from the last 30 minutes": "svcErr.shareLocationFirst",
  "a moment needs text or at least one image": "svcErr.emptyMoment",
  "empty upload": "svcErr.emptyUpload",
};

/** The status of a failed service answer, when the failure carries one. */
export function failureStatus(e: unknown): number | null {
  const status = e && typeof e === "object" ? (e as { status?: unknown }).status : undefined;
  return typeof status === "number" ? status : null;
}

// A service text in the chosen language: a known one translated, any other under the lead.
export function serviceText(text: string): string {
  const key = KNOWN[text.trim().toLowerCase()];
  return key ? t(key) : t("svcErr.lead", { text });
}

// A failed answer's text is the service's own unless the failure says it is the UI's fallback
// (an answer without a text of its own): that one must not be led in as the service's words.
function fromService(e: Error): boolean {
  return failureStatus(e) !== null && (e as { fromService?: unknown }).fromService !== false;
}

export function errorMessage(e: unknown, fallback: string): string {
  if (!(e instanceof Error) || !e.message) return fallback;
  if (KNOWN[e.message.trim().toLowerCase()]) return serviceText(e.message);
  // Any other message was written by the UI.
  return fromService(e) ? serviceText(e.message) : e.message;
}

export function failureText(e: unknown): string {
  if (e instanceof Error) return errorMessage(e, e.message);
  return typeof e === "string" ? e : String(e);
}
