// The people the user blocked, each with its unblock; reached from the Me tab. Unblocking lifts
// the block only: a friendship the block ended stays ended.
import { useCallback, useEffect, useState } from "react";
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import { STALE, useLatest } from "../../base/useLatest";
import { Avatar } from "../../widgets/Avatar";
import { askConfirm } from "../../widgets/Confirm";
import { PageHeader } from "../../widgets/PageHeader";
import { showToast } from "../../widgets/Toast";
import { fetchBlocks, unblockUser, type BlockedUser } from "./contactsApi";
import { displayName } from "./contactsRules";

type Loaded = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; blocks: BlockedUser[] };

export function BlockedList({ onBack }: { onBack: () => void }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [busy, setBusy] = useState<string | null>(null);
  const latest = useLatest();

  const load = useCallback(() => {
    setLoaded({ state: "loading" });
    latest.run(() => fetchBlocks()).then(
      (blocks) => blocks !== STALE && setLoaded({ state: "ready", blocks }),
      (e) => setLoaded({ state: "failed", message: errorMessage(e, t("ui.loadFail")) }),
    );
  }, [latest]);
  useEffect(load, [load]);

  const unblock = async (u: BlockedUser) => {
    if (busy !== null) return;
    if (!(await askConfirm(t("friends.unblockConfirm", { name: displayName(u) }), { action: t("friends.unblock") }))) return;
    setBusy(u.id);
    try {
      await unblockUser(u.id);
      setLoaded((l) => (l.state === "ready" ? { state: "ready", blocks: l.blocks.filter((b) => b.id !== u.id) } : l));
      showToast(t("friends.unblocked"));
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
    } finally {
      setBusy(null);
    }
  };

  return (
    <div className="plain-screen blocked-screen">
      <PageHeader title={t("friends.blockedTitle")} onBack={onBack} />
      <div className="contacts-body">
        {loaded.state === "loading" && <div className="empty-line loading-line">{t("ui.loading")}</div>}
        {loaded.state === "failed" && (
          <div className="empty-line">
            <div className="search-error">{loaded.message}</div>
            <button type="button" className="btn-small" onClick={load}>
              {t("friends.retry")}
            </button>
          </div>
        )}
        {loaded.state === "ready" && loaded.blocks.length === 0 && <div className="empty-line">{t("friends.blockedEmpty")}</div>}
        {loaded.state === "ready" &&
          loaded.blocks.map((u) => (
            <div key={u.id} className="contact-row" data-user-id={u.id}>
              <Avatar name={displayName(u) || null} fallbackKey={u.id} url={u.avatar_url || null} size={40} />
              <span className="contact-text">
                <span className="contact-name">{displayName(u)}</span>
                <span className="contact-line">@{u.username}</span>
              </span>
              <button type="button" className="btn-small" disabled={busy !== null} onClick={() => void unblock(u)}>
                {t("friends.unblock")}
              </button>
            </div>
          ))}
      </div>
    </div>
  );
}
