// A poll message drawn as its poll: tallies, the user's choice, voting and closing. The card
// refreshes after the user's own vote or close; others' votes show when it is drawn again.
import { useCallback, useEffect, useState } from "react";
import { errorMessage } from "../../shell/errors";
import { bracketed, t } from "../../shell/i18n";
import { closePoll, fetchPoll, votePoll, type Poll } from "./pollsApi";
import { nextChoice, tallies } from "./pollsRules";
import { askConfirm } from "../../shell/widgets/Confirm";

type Loaded = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; poll: Poll };

export function PollCard({ pollId, selfId }: { pollId: number; selfId: string }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [busy, setBusy] = useState(false);

  const load = useCallback(
    () =>
      fetchPoll(pollId).then(
        (poll) => setLoaded({ state: "ready", poll }),
        (e) => setLoaded({ state: "failed", message: errorMessage(e, t("moments.opFail")) }),
      ),
    [pollId],
  );
  useEffect(() => {
    setLoaded({ state: "loading" });
    void load();
  }, [load]);

  if (loaded.state === "loading") return <div className="poll-card">…</div>;
  if (loaded.state === "failed") return <div className="poll-card poll-error">{loaded.message}</div>;
  const p = loaded.poll;

  const vote = async (i: number) => {
    if (p.closed || busy) return;
    const choice = nextChoice(p, i);
    if (!choice) return;
    setBusy(true);
    try {
      await votePoll(p.id, choice);
      await load();
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
    } finally {
      setBusy(false);
    }
  };

  const close = async () => {
    if (!(await askConfirm(`${t("group.pollClose")}?`))) return;
    try {
      await closePoll(p.id);
      await load();
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
    }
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
          onClick={() => void vote(o.index)}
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
          <button type="button" className="poll-close" onClick={() => void close()}>
            {t("group.pollClose")}
          </button>
        )}
      </div>
    </div>
  );
}
