// The group builder panel of the contacts tab: the name, how many friends are picked, cancel
// and create. The picks and the name outlive a cancel for the next time the builder opens.
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import { useBusy } from "../../base/useBusy";
import { createGroup } from "./groupsApi";
import { builderName } from "./groupsRules";

interface Props {
  picked: string[];
  name: string;
  onName: (name: string) => void;
  onCancel: () => void;
  onCreated: (convId: string) => void;
}

export function GroupBuilder({ picked, name, onName, onCancel, onCreated }: Props) {
  // A second press while the first is on its way would make a second group.
  const { busy, run } = useBusy();
  const create = () => {
    if (picked.length === 0) {
      window.alert(t("contacts.pickAtLeast"));
      return;
    }
    void run(async () => {
      let id: string;
      try {
        id = await createGroup(builderName(name, t("common.group")), picked);
      } catch (e) {
        window.alert(errorMessage(e, t("moments.opFail")));
        return;
      }
      onCreated(id);
    });
  };
  return (
    <div className="builder-panel">
      <input
        className="input"
        value={name}
        placeholder={t("contacts.groupNamePh")}
        aria-label={t("contacts.groupNamePh")}
        onChange={(e) => onName(e.target.value)}
      />
      <div className="builder-row">
        <span>{t("contacts.picked", { n: picked.length })}</span>
        <button type="button" className="btn-secondary" onClick={onCancel}>
          {t("common.cancel")}
        </button>
        <button type="button" className="btn-small" disabled={busy} onClick={create}>
          {t("contacts.createGroup")}
        </button>
      </div>
    </div>
  );
}
