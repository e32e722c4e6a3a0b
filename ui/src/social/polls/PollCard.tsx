// A poll message drawn as its poll: tallies, the user's choice, voting and closing. The card
// refreshes after the user's own vote or close and whenever the service says the poll changed
// (others' votes, its close), so it follows the poll live while the chat is open.
import { useCallback, useEffect, useState } from "react";
import { errorMessage } from "../../base/errors";
import { on } from "../../host/events";
import { bracketed, t } from "../../base/i18n";
import { useBusy } from "../../base/useBusy";
import { STALE, useLatest } from "../../base/useLatest";
import { closePoll, fetchPoll, votePoll, type Poll } from "./pollsApi";
import { nextChoice, pollOfFrame, tallies } from "./pollsRules";
import { askConfirm } from "../../widgets/Confirm";

type Loaded = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; poll: Poll };

export function PollCard({ pollId, selfId }: { pollId: number; selfId: string }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const { busy, run } = useBusy();
  const latest = useLatest();

  // Only the newest answer shows; a refetch that fails keeps the poll last shown (the next change
  // or vote fetches it again), and only a card that never loaded shows the failure.
  const load = useCallback(
    () =>
      latest.run((signal) => fetchPoll(pollId, signal)).then(
        (poll) => poll !== STALE && setLoaded({ state: "ready", poll }),
        (e) => setLoaded((was) => (was.state === "ready" ? was : { state: "failed", message: errorMessage(e, t("moments.opFail")) })),
      ),
    [pollId, latest],
  );
  useEffect(() => {
    setLoaded({ state: "loading" });
    void load();
  }, [load]);
  useEffect(
    () =>
      on("poll-updated", (frame) => {
        if (pollOfFrame(frame) === pollId) void load();
      }),
    [pollId, load],
  );

  if (loaded.state === "loading") return <div className="poll-card">…</div>;
  if (loaded.state === "failed")
    return (
      <div className="poll-card poll-error">
        {loaded.message}{" "}
        <button type="button" className="poll-retry" onClick={() => void load()}>
          {t("svc.retry")}
        </button>
      </div>
    );
  const p = loaded.poll;

  // The vote counts once the service took it: its refetch failing is not the vote's failure.
  const vote = (i: number) => {
    if (p.closed) return;
    const choice = nextChoice(p, i);
    if (!choice) return;
    void run(async () => {
      try {
        await votePoll(p.id, choice);
      } catch (e) {
        window.alert(errorMessage(e, t("moments.opFail")));
        return;
      }
      await load();
    });
  };

  const close = async () => {
    if (busy || !(await askConfirm(`${t("group.pollClose")}?`))) return;
    void run(async () => {
      try {
        await closePoll(p.id);
      } catch (e) {
        window.alert(errorMessage(e, t("moments.opFail")));
        return;
      }
      await load();
    });
  };

  return (
    <div className={`poll-card${p.closed ? " closed" : ""}`} data-poll-id={p.id}>
      <div className="poll-question">
        {"📊 " + p.question}
        {p.multiple && bracketed(t("group.pollMultiple"))}
      </div>
      {tallies(p).map((o) => (
        <button
          key={o.index}
          type="button"
          className={`poll-option${o.chosen ? " chosen" : ""}`}
          aria-pressed={o.chosen}
          disabled={p.closed || busy}
          onClick={() => vote(o.index)}
        >
          <span className="poll-bar" style={{ width: `${o.percent}%` }} />
          <span className="poll-text">{`${o.chosen ? "☑" : "☐"} ${o.text}`}</span>
          <span className="poll-percent">{o.percent}%</span>
        </button>
      ))}
      <div className="poll-foot">
        <span>
          {`${p.total_voters} ${t("group.pollVotes")}`}
          {p.closed && ` · ${t("group.pollClosed")}`}
        </span>
        {!p.closed && p.creatorId === selfId && (
          <button type="button" className="poll-close" disabled={busy} onClick={close}>
            {t("group.pollClose")}
          </button>
        )}
      </div>
    </div>
  );
}
