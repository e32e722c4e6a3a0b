// The Me tab as far as it goes today: the notifications row, the assistant's settings, the
// language and logging out.
import { useState } from "react";
import { AiSettingsSheet } from "../assistant/AiSettings";
import { rowBadge } from "../social/notifications/notificationsRules";
import { languageChoice, setLanguage, t, type LangChoice, type TKey } from "./i18n";
import type { DrawProps, NotifCount } from "./screens";
import { PageHeader } from "./widgets/PageHeader";

const LANGS: [LangChoice, TKey][] = [
  ["system", "me.langSystem"],
  ["zh-CN", "me.langZh"],
  ["en-US", "me.langEn"],
];

export function MeScreen({ shell, notifs }: DrawProps) {
  const [choice, setChoice] = useState<LangChoice>(languageChoice());
  const [aiOpen, setAiOpen] = useState(false);
  const pick = (c: LangChoice) => {
    setLanguage(c);
    setChoice(c);
  };
  return (
    <div className="plain-screen">
      <PageHeader title={t("me.title")} />
      <div className="me-actions">
        <NotificationsRow notifs={notifs} />
        <button type="button" className="ai-me-btn" onClick={() => setAiOpen(true)}>
          {"🤖 " + t("ai.title")}
        </button>
        <div className="me-lang">
          <span>{t("me.language")}</span>
          {LANGS.map(([c, key]) => (
            <button key={c} type="button" className={`chip${choice === c ? " active" : ""}`} onClick={() => pick(c)}>
              {t(key)}
            </button>
          ))}
        </div>
        <button type="button" className="btn-danger" onClick={shell.logout}>
          {t("me.logout")}
        </button>
      </div>
      {aiOpen && <AiSettingsSheet onClose={() => setAiOpen(false)} />}
    </div>
  );
}

function NotificationsRow({ notifs }: { notifs: NotifCount }) {
  const badge = rowBadge(notifs.unread);
  return (
    <button type="button" className="me-row" onClick={notifs.open}>
      <span className="me-row-label">{"🔔 " + t("notif.title")}</span>
      {badge && <span className="me-row-badge">{badge}</span>}
      <span className="me-row-arrow" aria-hidden="true">
        ›
      </span>
    </button>
  );
}
