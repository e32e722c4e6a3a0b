// Polls, their votes and closing.
import { DomainError } from "./errors";
import { parseId } from "./ids";
import type { DB } from "./db";
import { roleOf } from "./groups";
import { nowIso } from "./time";

export const QUESTION_MAX = 100;
export const OPTION_MAX = 60;
export const OPTIONS_MIN = 2;
export const OPTIONS_MAX = 10;

export interface PollRow {
  id: number;
  conv_id: number;
  creator_id: number;
  question: string;
  options: string;
  multiple: number;
  closed_at: string | null;
  created_at: string;
}

export interface NewPoll {
  question: string;
  options: string[];
  multiple: boolean;
}

export function insertPoll(db: DB, convId: number, creatorId: number, poll: NewPoll): number {
  const result = db
    .prepare(
      `INSERT INTO polls (conv_id, creator_id, question, options, multiple, created_at)
       VALUES (?, ?, ?, ?, ?, ?)`,
    )
    .run(convId, creatorId, poll.question, JSON.stringify(poll.options), poll.multiple ? 1 : 0, nowIso());
  return Number(result.lastInsertRowid);
}

export function findPoll(db: DB, id: number): PollRow | undefined {
  return db.prepare("SELECT * FROM polls WHERE id = ?").get(id) as PollRow | undefined;
}

/** A poll is read and voted on only by members of the group it was posted in. */
export function requirePollForMember(db: DB, idText: string, userId: number): PollRow {
  const id = parseId(idText);
  const poll = id === null ? undefined : findPoll(db, id);
  if (!poll) throw new DomainError("not_found", "poll not found");
  if (roleOf(db, poll.conv_id, userId) === null) {
    throw new DomainError("forbidden", "not a member of this poll's group");
  }
  return poll;
}

const optionsOf = (poll: PollRow): string[] => JSON.parse(poll.options) as string[];

export function pollView(db: DB, poll: PollRow, viewerId: number) {
  const options = optionsOf(poll);
  const tallies = db
    .prepare("SELECT option_idx, COUNT(*) AS n FROM poll_votes WHERE poll_id = ? GROUP BY option_idx")
    .all(poll.id) as { option_idx: number; n: number }[];
  const counts: Record<string, number> = {};
  options.forEach((_, i) => (counts[String(i)] = 0));
  for (const t of tallies) counts[String(t.option_idx)] = t.n;
  const mine = db
    .prepare("SELECT option_idx FROM poll_votes WHERE poll_id = ? AND user_id = ? ORDER BY option_idx")
    .all(poll.id, viewerId) as { option_idx: number }[];
  const voters = db
    .prepare("SELECT COUNT(DISTINCT user_id) AS n FROM poll_votes WHERE poll_id = ?")
    .get(poll.id) as { n: number };
  const creator = db
    .prepare("SELECT id, username, nickname, avatar_url FROM users WHERE id = ?")
    .get(poll.creator_id) as { id: number; username: string; nickname: string; avatar_url: string | null };
  return {
    id: poll.id,
    conversation_id: String(poll.conv_id),
    question: poll.question,
    options,
    multiple: poll.multiple === 1,
    counts,
    my_votes: mine.map((m) => m.option_idx),
    total_voters: voters.n,
    closed: poll.closed_at !== null,
    closed_at: poll.closed_at,
    creator: { ...creator, id: String(creator.id) },
    created_at: poll.created_at,
  };
}

/** Replaces the user's whole choice with `choice`. */
export function castVote(db: DB, poll: PollRow, userId: number, choice: unknown): void {
  if (poll.closed_at !== null) throw new DomainError("conflict", "this poll is closed");
  const count = optionsOf(poll).length;
  if (!Array.isArray(choice) || choice.length === 0) {
    throw new DomainError("invalid", "option_idxs must be a non-empty list of option indexes");
  }
  for (const idx of choice) {
    if (typeof idx !== "number" || !Number.isInteger(idx) || idx < 0 || idx >= count) {
      throw new DomainError("invalid", `option_idxs must hold option indexes from 0 to ${count - 1}`);
    }
  }
  const picked = [...new Set(choice as number[])];
  if (picked.length !== choice.length) throw new DomainError("invalid", "option_idxs must not repeat an option");
  if (poll.multiple !== 1 && picked.length > 1) throw new DomainError("invalid", "this poll allows only one choice");
  db.transaction(() => {
    db.prepare("DELETE FROM poll_votes WHERE poll_id = ? AND user_id = ?").run(poll.id, userId);
    const insert = db.prepare("INSERT INTO poll_votes (poll_id, user_id, option_idx) VALUES (?, ?, ?)");
    for (const idx of picked) insert.run(poll.id, userId, idx);
  })();
}

/** Answers whether this call closed it (false when it was closed already). */
export function closePoll(db: DB, poll: PollRow, userId: number): boolean {
  if (poll.creator_id !== userId) throw new DomainError("forbidden", "only the creator of a poll can close it");
  return (
    db.prepare("UPDATE polls SET closed_at = ? WHERE id = ? AND closed_at IS NULL").run(nowIso(), poll.id)
      .changes > 0
  );
}
