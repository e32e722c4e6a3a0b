// The polls area's service operations (authenticated requests).
import { authed, list, type Json } from "../../service/api";
import { convPath } from "../groups/groupsApi";
import { t } from "../../base/i18n";

export interface Poll {
  id: number;
  question: string;
  options: string[];
  multiple: boolean;
  counts: Record<string, number>;
  my_votes: number[];
  total_voters: number;
  closed: boolean;
  creatorId: string;
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function readPoll(b: Json): Poll {
  const counts: Record<string, number> = {};
  if (b.counts && typeof b.counts === "object") {
    for (const [k, v] of Object.entries(b.counts as Json)) counts[k] = num(v);
  }
  const creator = b.creator && typeof b.creator === "object" ? (b.creator as Json) : {};
  return {
    id: num(b.id),
    question: typeof b.question === "string" ? b.question : "",
    options: Array.isArray(b.options) ? b.options.map((o) => String(o)) : [],
    multiple: b.multiple === true,
    counts,
    my_votes: (list(b.my_votes) as unknown[]).filter((v): v is number => typeof v === "number"),
    total_voters: num(b.total_voters),
    closed: b.closed === true,
    creatorId: creator.id === undefined || creator.id === null ? "" : String(creator.id),
  };
}

export const createPoll = async (convId: string, question: string, options: string[], multiple: boolean): Promise<void> => {
  await authed(`${convPath(convId)}/polls`, t("group.pollCreateFail"), { method: "POST", body: { question, options, multiple } });
};

export const fetchPoll = async (id: number, signal?: AbortSignal): Promise<Poll> =>
  readPoll(await authed(`/api/polls/${id}`, t("ui.loadFail"), { signal }));

export const votePoll = async (id: number, optionIdxs: number[]): Promise<void> => {
  await authed(`/api/polls/${id}/vote`, t("group.voteFail"), { method: "POST", body: { option_idxs: optionIdxs } });
};

export const closePoll = async (id: number): Promise<void> => {
  await authed(`/api/polls/${id}/close`, t("moments.opFail"), { method: "POST" });
};
