// Polls in groups: posting, reading, voting and closing.
import type { Deps } from "../deps";
import { badRequest, forbidden } from "../http/answers";
import { charCount, optionalBoolean, readText, type JsonObject } from "../http/request";
import type { Router } from "../http/router";
import { markRead, memberIds } from "../store/conversations";
import { pollsUnlocked, POLLS_MILESTONE, requireGroupMember } from "../store/groups";
import { insertMessage, messageView } from "../store/messages";
import {
  castVote,
  closePoll,
  insertPoll,
  findPoll,
  OPTION_MAX,
  OPTIONS_MAX,
  OPTIONS_MIN,
  pollView,
  QUESTION_MAX,
  requirePollForMember,
  type NewPoll,
  type PollRow,
} from "../store/polls";

function readNewPoll(body: JsonObject): NewPoll {
  const question = readText(body, "question", 1, QUESTION_MAX);
  const raw = body.options;
  if (!Array.isArray(raw) || !raw.every((o) => typeof o === "string")) {
    throw badRequest("options must be a list of texts");
  }
  const options = (raw as string[]).map((o) => o.trim());
  if (options.length < OPTIONS_MIN || options.length > OPTIONS_MAX) {
    throw badRequest(`a poll needs ${OPTIONS_MIN} to ${OPTIONS_MAX} options`);
  }
  if (options.some((o) => o === "")) throw badRequest("options must not be empty");
  if (options.some((o) => charCount(o) > OPTION_MAX)) {
    throw badRequest(`each option must be at most ${OPTION_MAX} characters`);
  }
  if (new Set(options).size !== options.length) throw badRequest("options must differ from each other");
  return { question, options, multiple: optionalBoolean(body, "multiple") ?? false };
}

export function registerPollRoutes(router: Router, deps: Deps): void {
  const { db, hub } = deps;
  const tellMembers = (poll: PollRow) =>
    hub.sendFrame(memberIds(db, poll.conv_id), "poll_updated", {
      conversation_id: String(poll.conv_id),
      poll_id: poll.id,
    });

  router.authedWrite("POST", "/api/conversations/:conv/polls", ({ params, userId }, body) => {
    const group = requireGroupMember(db, params.conv, userId);
    if (!pollsUnlocked(db, group)) {
      throw forbidden(`polls unlock once ${POLLS_MILESTONE} members have been active within 7 days`);
    }
    const input = readNewPoll(body);
    // The poll reaches the chat as a message whose content is the poll's id.
    const pollId = insertPoll(db, group.id, userId, input);
    const message = messageView(
      insertMessage(db, {
        convId: group.id,
        senderId: userId,
        type: "poll",
        content: String(pollId),
        mediaUrl: null,
        replyTo: null,
        burnAfterReading: false,
      }),
    );
    markRead(db, group.id, userId);
    hub.sendFrame(memberIds(db, group.id), "message_new", { conversation_id: message.conversation_id, message });
    const poll = findPoll(db, pollId) as PollRow;
    return { status: 201, body: { ...pollView(db, poll, userId), message_id: message.id } };
  });

  router.authed("GET", "/api/polls/:poll", ({ params, userId }) => {
    const poll = requirePollForMember(db, params.poll, userId);
    return { status: 200, body: pollView(db, poll, userId) };
  });

  // The poll is looked up, and membership and the closed state checked, only once the whole
  // choice has arrived, in the same transaction as the vote.
  router.authedWrite("POST", "/api/polls/:poll/vote", ({ params, userId }, body) => {
    const poll = requirePollForMember(db, params.poll, userId);
    castVote(db, poll, userId, body.option_idxs);
    tellMembers(poll);
    return { status: 200, body: pollView(db, poll, userId) };
  });

  router.authedWrite(
    "POST",
    "/api/polls/:poll/close",
    ({ params, userId }) => {
      const poll = requirePollForMember(db, params.poll, userId);
      if (closePoll(db, poll, userId)) tellMembers(poll);
      return { status: 200, body: pollView(db, findPoll(db, poll.id) as PollRow, userId) };
    },
    { body: false },
  );
}
