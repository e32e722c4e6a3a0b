// The sheet that starts a poll in a group: question, one option per line, single or multiple.
import { useState } from "react";
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import { useBusy } from "../../base/useBusy";
import { Sheet } from "../../widgets/Sheet";
import { createPoll } from "./pollsApi";
import { OPTIONS_MAX, pollOptions, QUESTION_MAX } from "./pollsRules";

export function PollSheet({ convId, onClose, onCreated }: { convId: string; onClose: () => void; onCreated: () => void }) {
  const [question, setQuestion] = useState("");
  const [options, setOptions] = useState("");
  const [multiple, setMultiple] = useState(false);
  const { busy, run } = useBusy();
  const create = () =>
    run(async () => {
      try {
        // The service counts the options and says why it refuses; the sheet keeps what was typed.
        await createPoll(convId, question.trim(), pollOptions(options), multiple);
      } catch (e) {
        window.alert(errorMessage(e, t("moments.opFail")));
        return;
      }
      onCreated();
    });
  return (
    <Sheet onClose={onClose} stacked className="poll-sheet">
      <div className="sheet-title">{"📊 " + t("group.createPoll")}</div>
      <input
        className="input"
        autoFocus
        maxLength={QUESTION_MAX}
        value={question}
        placeholder={t("group.pollQuestion")}
        aria-label={t("group.pollQuestion")}
        onChange={(e) => setQuestion(e.target.value)}
      />
      <textarea
        className="input"
        rows={4}
        maxLength={OPTIONS_MAX}
        value={options}
        placeholder={t("group.pollOptions")}
        aria-label={t("group.pollOptions")}
        onChange={(e) => setOptions(e.target.value)}
      />
      <label className="check-line">
        <input type="checkbox" checked={multiple} onChange={(e) => setMultiple(e.target.checked)} />
        {t("group.pollMultiple")}
      </label>
      <div className="sheet-actions">
        <button type="button" className="btn-secondary" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="btn-primary" disabled={!question.trim() || busy} onClick={() => void create()}>
          {t("group.pollCreate")}
        </button>
      </div>
    </Sheet>
  );
}
