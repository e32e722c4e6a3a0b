// The notification centre: the service's notifications over everything else, read one at a time
// by tapping (which also opens the item's web address) or all at once.
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { errorMessage } from "../../base/errors";
import { on } from "../../host/events";
import { t } from "../../base/i18n";
import { useBusy } from "../../base/useBusy";
import { useCachedMedia } from "../../service/useCachedMedia";
import { STALE, useLatest } from "../../base/useLatest";
import { PageHeader } from "../../widgets/PageHeader";
import { fetchNotifications, markAllNotifsRead, markNotifRead, type Notification } from "./notificationsApi";
import { anyUnread, isAd, markedRead, shownTitle, timeLine, unreadAfterRead } from "./notificationsRules";
import { openWebAddress } from "./openAddress";
import { useLayer } from "../../widgets/useLayer";

interface Props {
  onClose: () => void;
  // Tells the shell the unread count after the load and after each read.
  onUnread: (count: number) => void;
}

type Loaded = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; items: Notification[] };

export function NotificationCenter({ onClose, onUnread }: Props) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const { busy, run } = useBusy();
  const latest = useLatest();
  // Reads finish in any order; each one works on the list as it is by then.
  const items = useRef<Notification[]>([]);
  const show = (next: Notification[]) => {
    items.current = next;
    setLoaded({ state: "ready", items: next });
  };
  const close = useRef(onClose);
  close.current = onClose;
  const report = useRef(onUnread);
  report.current = onUnread;

  // On opening, and again whenever the service pushes a new notification; the newest answer wins.
  // A reload that fails keeps the list shown.
  const load = useCallback(
    () =>
      latest.run((signal) => fetchNotifications(signal)).then(
        (a) => {
          if (a === STALE) return;
          show(a.notifications);
          report.current(a.unread);
        },
        (e) => setLoaded((was) => (was.state === "ready" ? was : { state: "failed", message: errorMessage(e, t("ui.loadFail")) })),
      ),
    [latest],
  );
  useEffect(() => {
    void load();
    return on("notification-new", () => void load());
  }, [load]);

  // A layer like every other: a place on the back stack, focus moved in (onto the layer itself)
  // and back to what opened it (the Me tab's row), Tab kept inside.
  const box = useRef<HTMLDivElement>(null);
  const layer = useLayer(box, () => close.current(), { initial: box });
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close.current();
      return;
    }
    layer.onKeyDown(e);
  };

  const tap = (n: Notification) => {
    if (!n.read) {
      markNotifRead(n.id).then(
        () => {
          const count = unreadAfterRead(items.current, n.id);
          show(markedRead(items.current, n.id));
          report.current(count);
        },
        () => {},
      );
    }
    // Opened within the tap, not after the read answers: a window opened later is a pop-up.
    openWebAddress(n.target_url);
  };

  const markAll = () =>
    run(async () => {
      try {
        await markAllNotifsRead();
      } catch (e) {
        window.alert(errorMessage(e, t("moments.opFail")));
        return;
      }
      show(items.current.map((n) => (n.read ? n : { ...n, read: true })));
      report.current(0);
    });

  const titleId = useId();
  const canMarkAll = !busy && loaded.state === "ready" && anyUnread(loaded.items);
  return (
    <div className="notif-center" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} ref={box} onKeyDown={onKeyDown}>
      <PageHeader title={"🔔 " + t("notif.title")} titleId={titleId} onBack={() => close.current()}>
        <button type="button" className="notif-mark-all" disabled={!canMarkAll} onClick={() => void markAll()}>
          {t("notif.markAll")}
        </button>
      </PageHeader>
      <div className="notif-body">
        {loaded.state === "loading" && <div className="empty-line">…</div>}
        {loaded.state === "failed" && (
          <div className="notif-error">
            <div>{loaded.message}</div>
            <button
              type="button"
              className="btn-secondary"
              onClick={() => {
                setLoaded({ state: "loading" });
                void load();
              }}
            >
              {t("svc.retry")}
            </button>
          </div>
        )}
        {loaded.state === "ready" && loaded.items.length === 0 && <div className="empty-line">{t("notif.empty")}</div>}
        {loaded.state === "ready" && loaded.items.length > 0 && (
          <ul className="notif-list">
            {loaded.items.map((n, i) => (
              <li key={`${i}:${n.id}`}>
                <NotificationItem n={n} onTap={() => tap(n)} />
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}

function NotificationItem({ n, onTap }: { n: Notification; onTap: () => void }) {
  const ad = isAd(n);
  return (
    <button type="button" className={n.read ? "notif-item" : "notif-item unread"} onClick={onTap}>
      <span className="notif-icon" aria-hidden="true">
        {ad ? "🈳" : "📢"}
      </span>
      <span className="notif-main">
        <span className="notif-title-line">
          <span className="notif-title">{shownTitle(n, t)}</span>
          {ad && <span className="notif-tag">{t("notif.adTag")}</span>}
          {!n.read && <span className="notif-dot" aria-hidden="true" />}
        </span>
        {n.text && <span className="notif-text">{n.text}</span>}
        <span className="notif-time">{timeLine(n, t)}</span>
      </span>
      {n.image_url && <NotificationImage path={n.image_url} />}
    </button>
  );
}

function NotificationImage({ path }: { path: string }) {
  const src = useCachedMedia(path);
  return src ? <img className="notif-image" src={src} alt="" /> : null;
}
