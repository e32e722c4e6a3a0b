// The join sheet for a group invite code (from a deep link, a scanned group code or a typed one):
// the group as the invite shows it to outsiders, and the join, which may only file a request.
import { useEffect, useRef, useState } from "react";
import { showToast } from "../../widgets/Toast";
import { host } from "../../host/bridge";
import { backStack } from "../../base/back";
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import type { ShellActions } from "../../widgets/frame";
import { Avatar } from "../../widgets/Avatar";
import { Sheet } from "../../widgets/Sheet";
import { inviteInfo, joinByInvite, type InviteInfo } from "./profileApi";
import { membersLine } from "./profileRules";

interface Props {
  code: string;
  shell: ShellActions;
  onClose: () => void;
}

type Loaded = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; info: InviteInfo };

export function JoinSheet({ code, shell, onClose }: Props) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [joining, setJoining] = useState(false);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    let open = true;
    inviteInfo(code).then(
      (info) => open && setLoaded({ state: "ready", info }),
      (e) => open && setLoaded({ state: "failed", message: errorMessage(e, t("moments.opFail")) }),
    );
    return () => {
      open = false;
    };
  }, [code]);

  useEffect(() => {
    backStack.register("join-group", () => {
      close.current();
      return true;
    });
    return () => backStack.unregister("join-group");
  }, []);

  const join = async () => {
    setJoining(true);
    try {
      const a = await joinByInvite(code);
      if (a.pending) showToast(t("group.joinPending"));
      else if (a.already) showToast(t("group.joinAlready"));
      // The group reaches the store with a sync; the chat opens once the list can name it.
      await host.syncAll().catch(() => {});
      if (a.conversation_id) shell.openConversation(a.conversation_id);
      close.current();
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
    } finally {
      setJoining(false);
    }
  };

  return (
    <Sheet onClose={onClose} className="join-sheet">
      <div className="sheet-title">{"👥 " + t("group.joinGroup")}</div>
      {loaded.state === "loading" && <div className="empty-line">…</div>}
      {loaded.state === "failed" && <div className="search-error">{loaded.message}</div>}
      {loaded.state === "ready" && (
        <div className="group-card">
          <Avatar name={loaded.info.name || null} fallbackKey={code} size={72} />
          <div className="group-card-name">{loaded.info.name}</div>
          <div className="group-card-line">{membersLine(loaded.info, t)}</div>
        </div>
      )}
      <div className="sheet-actions">
        <button type="button" className="btn-secondary" onClick={onClose}>
          {t("common.cancel")}
        </button>
        {loaded.state === "ready" && (
          <button type="button" className="btn-primary" disabled={joining} onClick={() => void join()}>
            {t("group.joinGroup")}
          </button>
        )}
      </div>
    </Sheet>
  );
}
