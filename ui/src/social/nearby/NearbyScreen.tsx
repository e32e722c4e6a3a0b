// Nearby people: sharing one's approximate position for a while, the people around who do the
// same with their distance, and a friend request to any of them.
import { useCallback, useEffect, useState } from "react";
import { showToast } from "../../widgets/Toast";
import { host } from "../../host/bridge";
import { ServiceError } from "../../service/api";
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import { useBusy } from "../../base/useBusy";
import { STALE, useLatest } from "../../base/useLatest";
import { Avatar } from "../../widgets/Avatar";
import { PageHeader } from "../../widgets/PageHeader";
import { searchUsers } from "../contacts/contactsApi";
import { displayName } from "../contacts/contactsRules";
import { clearLocation, getNearbyUsers, updateLocation, type NearbyUser } from "./nearbyApi";
import { greetedHit, locate, locateFailure, personLine, sections, type NearbyState } from "./nearbyRules";
import { askConfirm } from "../../widgets/Confirm";

export function NearbyScreen() {
  const [state, setState] = useState<NearbyState>({ users: [], loading: false, located: false, message: "" });
  // The last users query failed for a reason worth trying again (no answer, a service fault), not
  // the service's refusal while no report is in force.
  const [failed, setFailed] = useState(false);
  const { busy: locating, run } = useBusy();
  // Leaving the screen ends both: a position found afterwards is never reported, and a query
  // answered afterwards changes nothing.
  const query = useLatest();
  const report = useLatest();
  const patch = useCallback((p: Partial<NearbyState>) => setState((s) => ({ ...s, ...p })), []);

  const load = useCallback(async () => {
    patch({ loading: true, message: "" });
    setFailed(false);
    try {
      const users = await query.run((signal) => getNearbyUsers(undefined, signal));
      if (users === STALE) return;
      patch({ users, located: true, loading: false });
    } catch (e) {
      patch({ message: errorMessage(e, t("moments.opFail")), loading: false });
      setFailed(!(e instanceof ServiceError && e.status < 500));
    }
  }, [patch, query]);
  useEffect(() => {
    void load();
  }, [load]);

  const enable = () =>
    run(async () => {
      if (!(await askConfirm(t("nearby.confirmEnable")))) return;
      patch({ message: t("nearby.locating") });
      let done;
      // A position that could not be had says why; a report the service refused reads as any
      // service failure does.
      let step: "locate" | "report" = "locate";
      try {
        done = await report.run(async (signal) => {
          const pos = await locate(navigator.geolocation);
          // Left while the position was being found: nothing goes to the service.
          if (signal.aborted) return;
          step = "report";
          await updateLocation(pos.latitude, pos.longitude, signal);
        });
      } catch (e) {
        patch({ message: step === "locate" ? locateFailure(e, t) : errorMessage(e, t("moments.opFail")) });
        return;
      }
      if (done === STALE) return;
      patch({ message: "" });
      await load();
    });

  const clear = () =>
    run(async () => {
      if (!(await askConfirm(t("nearby.confirmClear")))) return;
      try {
        await clearLocation();
      } catch (e) {
        window.alert(errorMessage(e, t("nearby.clearFail")));
        return;
      }
      patch({ users: [], located: false });
    });

  const sayHi = async (u: NearbyUser) => {
    let hit;
    try {
      hit = greetedHit(u, await searchUsers(u.username));
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
      return;
    }
    if (!hit) return;
    try {
      await host.sendFriendRequest(hit.id, t("nearby.hiMessage"));
    } catch {
      window.alert(t("nearby.sendFail"));
      return;
    }
    showToast(t("nearby.hiSent", { name: displayName(u) }));
  };

  const show = sections(state);
  return (
    <div className="plain-screen nearby">
      <PageHeader title={t("nearby.title")} />
      <div className="nearby-body">
        {show.enable && (
          <div className="nearby-enable">
            <p>{t("nearby.enableHint")}</p>
            <button type="button" className="btn-primary" disabled={locating} onClick={() => void enable()}>
              {t("nearby.enable")}
            </button>
          </div>
        )}
        {state.message && (
          <div className="nearby-message" role="status">
            {state.message}
          </div>
        )}
        {failed && !state.loading && !state.located && (
          <button type="button" className="btn-small nearby-retry" onClick={() => void load()}>
            {t("svc.retry")}
          </button>
        )}
        {show.loadingLine && <div className="empty-line">{t("nearby.loading")}</div>}
        {show.empty && <div className="empty-line">{t("nearby.empty")}</div>}
        {state.users.length > 0 && (
          <ul className="nearby-list">
            {state.users.map((u) => {
              const name = displayName(u);
              return (
                <li key={u.id} className="contact-row nearby-row">
                  <Avatar name={name || null} fallbackKey={u.id} />
                  <span className="contact-text">
                    <span className="contact-name">{name}</span>
                    <span className="contact-line">{personLine(u)}</span>
                  </span>
                  <span className="nearby-distance">{u.distance}</span>
                  <button type="button" className="btn-small" onClick={() => void sayHi(u)}>
                    {t("nearby.sayHi")}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      {show.footer && (
        <div className="nearby-footer">
          <button type="button" className="btn-secondary" onClick={() => void load()}>
            {t("nearby.refresh")}
          </button>
          <button type="button" className="btn-secondary danger" onClick={() => void clear()}>
            {t("nearby.clear")}
          </button>
        </div>
      )}
    </div>
  );
}
