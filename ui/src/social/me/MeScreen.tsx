// The Me tab: the notifications row, the own profile (and its page), the moments and assistant
// entries, the update check and install, the language, favorites, the media cache and logging
// out, with the build line at the bottom.
import { useEffect, useState } from "react";
import { host } from "../../host/bridge";
import { AiSettingsSheet } from "../../assistant/AiSettings";
import { BlockedList } from "../contacts/BlockedList";
import { failureText } from "../../base/errors";
import { currentLang, languageChoice, setLanguage, t, type LangChoice, type TKey } from "../../base/i18n";
import type { DrawProps, NotifCount } from "../../widgets/frame";
import { Avatar } from "../../widgets/Avatar";
import { PageHeader } from "../../widgets/PageHeader";
import { rowBadge } from "../notifications/notificationsRules";
import { ProfilePage } from "../profile/ProfilePage";
import { idRegionLine, shownName } from "../profile/profileRules";
import { buildLine, cacheSizeText, CLEARED_SIZE } from "./meRules";
import { askConfirm } from "../../widgets/Confirm";

const LANGS: [LangChoice, TKey][] = [
  ["system", "me.langSystem"],
  ["zh-CN", "me.langZh"],
  ["en-US", "me.langEn"],
];

// The update status, kept as what it says so that a language switch redraws it.
type UpdateStatus =
  | { key: "me.updChecking" | "me.updLatest" | "me.updInstalling" | "me.updRestart" }
  | { key: "me.updFound"; v: string }
  | { key: "me.updFail"; msg: string };

function statusText(s: UpdateStatus): string {
  if (s.key === "me.updFound") return t(s.key, { v: s.v });
  if (s.key === "me.updFail") return `${t(s.key)}: ${s.msg}`;
  return t(s.key);
}

function useUpdate() {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [running, setRunning] = useState(false);
  const check = async () => {
    setRunning(true);
    try {
      setStatus({ key: "me.updChecking" });
      let info;
      try {
        info = await host.checkUpdate();
      } catch (e) {
        return setStatus({ key: "me.updFail", msg: failureText(e) });
      }
      if (!info.available) return setStatus({ key: "me.updLatest" });
      const v = info.version ?? "";
      setStatus({ key: "me.updFound", v });
      if (!(await askConfirm(`${t("me.updFound", { v })}${currentLang() === "zh-CN" ? "，" : ". "}${t("me.updNow")}`))) return;
      setStatus({ key: "me.updInstalling" });
      try {
        await host.doUpdate();
        // The new program is in place; it runs from the next start.
        setStatus({ key: "me.updRestart" });
      } catch (e) {
        setStatus({ key: "me.updFail", msg: failureText(e) });
      }
    } finally {
      setRunning(false);
    }
  };
  return { status: status && statusText(status), running, check };
}

// The media cache's size, read each time the tab is shown; empty until known.
function useCacheSize(): [string, () => Promise<void>] {
  const [size, setSize] = useState("");
  useEffect(() => {
    let shown = true;
    host.mediaCacheSize().then(
      (bytes) => shown && setSize(cacheSizeText(bytes)),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);
  const clear = async () => {
    if (!(await askConfirm(t("me.clearCacheConfirm", { size }), { danger: true }))) return;
    try {
      await host.clearMediaCache();
      setSize(CLEARED_SIZE);
    } catch {
      window.alert(t("me.clearCacheFail"));
    }
  };
  return [size, clear];
}

export function MeScreen({ user, shell, notifs }: DrawProps) {
  const [choice, setChoice] = useState<LangChoice>(languageChoice());
  const [aiOpen, setAiOpen] = useState(false);
  const [profileOpen, setProfileOpen] = useState(false);
  const [blockedOpen, setBlockedOpen] = useState(false);
  const update = useUpdate();
  const [cacheSize, clearCache] = useCacheSize();

  const footer = <div className="build-line">{buildLine()}</div>;
  if (blockedOpen) return <BlockedList onBack={() => setBlockedOpen(false)} />;
  if (profileOpen) return <ProfilePage user={user} shell={shell} onBack={() => setProfileOpen(false)} footer={footer} />;

  const pick = (c: LangChoice) => {
    setLanguage(c);
    setChoice(c);
  };
  // The moments feed is one of the shell's screens once it is built.
  const hasMoments = shell.hasScreen("moments");
  const name = shownName(user);
  return (
    <div className="plain-screen me-screen">
      <PageHeader title={t("me.title")} />
      <div className="me-body">
        <NotificationsRow notifs={notifs} />
        <button type="button" className="me-profile" onClick={() => setProfileOpen(true)}>
          <Avatar name={name || null} fallbackKey="?" url={user.avatar_url} size={60} />
          <span className="me-profile-text">
            <span className="me-profile-name">{name || "?"}</span>
            <span className="me-profile-line">{idRegionLine(t("profile.vornIdLine", { id: user.username }), user.region)}</span>
          </span>
          <span className="me-row-arrow" aria-hidden="true">
            ›
          </span>
        </button>
        <div className="me-card">
          <button type="button" className="me-row" disabled={!hasMoments} onClick={() => shell.openScreen("moments")}>
            <span className="me-row-label">{t("me.moments")}</span>
          </button>
          <button type="button" className="me-row" onClick={() => setAiOpen(true)}>
            <span className="me-row-label">{"🤖 " + t("ai.title")}</span>
          </button>
          <button type="button" className="me-row" disabled={update.running} onClick={() => void update.check()}>
            <span className="me-row-label">{t("me.checkUpdate")}</span>
            {update.status && (
              <span className="me-row-value update-status" role="status">
                {update.status}
              </span>
            )}
          </button>
        </div>
        <div className="me-card">
          <div className="me-lang" role="group" aria-label={t("me.language")}>
            <span>{t("me.language")}</span>
            {LANGS.map(([c, key]) => (
              <button key={c} type="button" className={`chip${choice === c ? " active" : ""}`} aria-pressed={choice === c} onClick={() => pick(c)}>
                {t(key)}
              </button>
            ))}
          </div>
          <button type="button" className="me-row" onClick={() => shell.openScreen("favorites")}>
            <span className="me-row-label">{"📌 " + t("me.favorites")}</span>
            <span className="me-row-arrow" aria-hidden="true">
              ›
            </span>
          </button>
          <button type="button" className="me-row" onClick={() => setBlockedOpen(true)}>
            <span className="me-row-label">{"🚫 " + t("friends.blockedTitle")}</span>
            <span className="me-row-arrow" aria-hidden="true">
              ›
            </span>
          </button>
          <button type="button" className="me-row" onClick={() => void clearCache()}>
            <span className="me-row-label">{t("me.clearCacheWithSize", { size: cacheSize })}</span>
          </button>
        </div>
        <button
          type="button"
          className="me-logout"
          onClick={async () => {
            if (await askConfirm(t("me.logoutConfirm"), { action: t("me.logout"), danger: true })) shell.logout();
          }}
        >
          {t("me.logout")}
        </button>
        {footer}
      </div>
      {aiOpen && <AiSettingsSheet onClose={() => setAiOpen(false)} />}
    </div>
  );
}

function NotificationsRow({ notifs }: { notifs: NotifCount }) {
  const badge = rowBadge(notifs.unread);
  return (
    <button type="button" className="me-row me-notif" onClick={notifs.open}>
      <span className="me-row-label">{"🔔 " + t("notif.title")}</span>
      {badge && <span className="me-row-badge">{badge}</span>}
      <span className="me-row-arrow" aria-hidden="true">
        ›
      </span>
    </button>
  );
}
