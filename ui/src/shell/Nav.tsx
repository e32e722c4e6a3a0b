import type { ReactNode } from "react";
import { ChatIcon, CompassIcon, ContactsIcon, PersonIcon } from "./icons";
import { t } from "./i18n";
import type { Screen } from "./screens";

const DESTINATIONS: { screen: Screen; label: string; icon: () => ReactNode }[] = [
  { screen: "chats", label: "tab.chats", icon: ChatIcon },
  { screen: "contacts", label: "tab.contacts", icon: ContactsIcon },
  { screen: "moments", label: "tab.moments", icon: CompassIcon },
  { screen: "me", label: "tab.me", icon: PersonIcon },
];

export function badgeText(total: number): string {
  return total > 99 ? "99+" : String(total);
}

interface Props {
  screen: Screen;
  unread: number;
  onPick: (screen: Screen) => void;
  vertical: boolean;
}

// The four destinations: a bottom tab bar in mobile mode, a narrow rail at the left in desktop mode.
export function Nav({ screen, unread, onPick, vertical }: Props) {
  return (
    <nav className={vertical ? "nav-rail" : "tab-bar"}>
      {vertical && <div className="nav-logo">V</div>}
      {DESTINATIONS.map((d) => (
        <button
          key={d.screen}
          type="button"
          className={`tab${screen === d.screen ? " active" : ""}`}
          data-screen={d.screen}
          title={t(d.label)}
          aria-current={screen === d.screen ? "page" : undefined}
          onClick={() => onPick(d.screen)}
        >
          <span className="tab-icon">
            <d.icon />
            {d.screen === "chats" && unread > 0 && <span className="tab-badge">{badgeText(unread)}</span>}
          </span>
          <span className="tab-label">{t(d.label)}</span>
        </button>
      ))}
    </nav>
  );
}
