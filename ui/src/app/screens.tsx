// The shell's table of screens: what the tab bar (or the desktop rail) offers and what each screen
// draws. A new screen is one folder under social/ and one row here.
import { lazy, type ReactNode } from "react";
import type { User } from "../service/api";
import type { TKey } from "../base/i18n";
import { ChatIcon, CompassIcon, ContactsIcon, PersonIcon } from "../widgets/icons";
import type { LayerName } from "./layers";

// The first screen is the conversation list: the other screens' code loads when one is first
// opened (the shell draws them inside a Suspense boundary).
const ContactsTab = lazy(() => import("../social/contacts/ContactsTab").then((m) => ({ default: m.ContactsTab })));
const FavoritesScreen = lazy(() => import("../social/me/FavoritesScreen").then((m) => ({ default: m.FavoritesScreen })));
const MeScreen = lazy(() => import("../social/me/MeScreen").then((m) => ({ default: m.MeScreen })));
const MomentsFeed = lazy(() => import("../social/moments/MomentsFeed").then((m) => ({ default: m.MomentsFeed })));
const NearbyScreen = lazy(() => import("../social/nearby/NearbyScreen").then((m) => ({ default: m.NearbyScreen })));

export type Screen = "chats" | "contacts" | "moments" | "nearby" | "favorites" | "me";

// Mobile user agents get the column layout with the bottom tab bar; fixed when the script loads.
export const isMobile: boolean = typeof navigator !== "undefined" && /Android|iPhone|iPad|IPod/i.test(navigator.userAgent);

// What the shell does for its screens and layers.
export interface ShellActions {
  // Creates (or finds) the one-to-one chat with a user and opens it on the chats screen.
  openChatWithUser(userId: string): void;
  // Opens a conversation on the chats screen and reloads the lists (a chat or group just made).
  openConversation(convId: string): void;
  openProfile(userId: string): void;
  openScreen(screen: Screen): void;
  // The moments tab, limited to one author's moments, or everybody's for none.
  openMoments(author: User | null): void;
  // Opens one of the shell's layers over everything, with its one text (a user id, a code).
  openLayer(name: LayerName, arg?: string): void;
  // The signed-in user's record changed (a profile edit): the shell shows the new one.
  userChanged(user: User): void;
  logout(): void;
}

export interface ScreenProps {
  user: User;
  shell: ShellActions;
}

// The service's unread notification count, kept by the shell for the session: the Me tab's row
// shows it and opens the centre, the centre tells it each new count.
export interface NotifCount {
  unread: number;
  open(): void;
  set(count: number): void;
}

// What the shell hands every screen and layer its tables draw.
export interface DrawProps extends ScreenProps {
  notifs: NotifCount;
  // The moments feed's author filter.
  author: User | null;
  // Bumped each time the header's ＋ asks for the add-friend field.
  addFriend?: number;
}

export interface ScreenRow {
  screen: Screen;
  // Its destination in the tab bar and the rail.
  tab?: { label: TKey; icon: () => ReactNode };
  // A screen without a destination of its own keeps the one it was opened from marked.
  under?: Screen;
  // The chats screen is the shell's own two-column layout, so it has no drawing of its own here.
  render?: (props: DrawProps) => ReactNode;
}

export const SCREENS: readonly ScreenRow[] = [
  { screen: "chats", tab: { label: "tab.chats", icon: ChatIcon } },
  { screen: "contacts", tab: { label: "tab.contacts", icon: ContactsIcon }, render: (p) => <ContactsTab {...p} /> },
  { screen: "moments", tab: { label: "tab.moments", icon: CompassIcon }, render: (p) => <MomentsFeed {...p} /> },
  // Opened from the contacts tab; the tab bar stays and leads away from it.
  { screen: "nearby", under: "contacts", render: () => <NearbyScreen /> },
  { screen: "me", tab: { label: "tab.me", icon: PersonIcon }, render: (p) => <MeScreen {...p} /> },
  { screen: "favorites", under: "me", render: (p) => <FavoritesScreen {...p} /> },
];

export function screenRow(screen: Screen): ScreenRow | undefined {
  return SCREENS.find((r) => r.screen === screen);
}
