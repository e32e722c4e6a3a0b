import { t } from "../base/i18n";
import type { Screen } from "../widgets/frame";
import { SCREENS } from "./areas";
import { screenRow } from "./screens";
import { badgeText } from "../widgets/badge";

interface Props {
  screen: Screen;
  unread: number;
  // Friend requests waiting: the contacts tab carries their count.
  requests?: number;
  onPick: (screen: Screen) => void;
  vertical: boolean;
}

// The destinations of the screens table: a bottom tab bar in mobile mode, a narrow rail at the
// left in desktop mode.
export function Nav({ screen: shown, unread, requests = 0, onPick, vertical }: Props) {
  const screen = screenRow(shown)?.under ?? shown;
  return (
    <nav className={vertical ? "nav-rail" : "tab-bar"} aria-label="Vorn">
      {vertical && (
        <div className="nav-logo" aria-hidden="true">
          V
        </div>
      )}
      {SCREENS.map(({ screen: s, tab }) =>
        tab ? (
          <button
            key={s}
            type="button"
            className={`tab${screen === s ? " active" : ""}`}
            data-screen={s}
            title={t(tab.label)}
            aria-current={screen === s ? "page" : undefined}
            onClick={() => onPick(s)}
          >
            <span className="tab-icon">
              <tab.icon />
              {s === "chats" && unread > 0 && (
                <span className="tab-badge" aria-label={t("ui.unread", { n: badgeText(unread) })}>
                  {badgeText(unread)}
                </span>
              )}
              {s === "contacts" && requests > 0 && (
                <span className="tab-badge" aria-label={t("friends.requestsBadge", { n: badgeText(requests) })}>
                  {badgeText(requests)}
                </span>
              )}
            </span>
            <span className="tab-label">{t(tab.label)}</span>
          </button>
        ) : null,
      )}
    </nav>
  );
}
