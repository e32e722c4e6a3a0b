// What the app frame and the areas agree on: the row an area hands the app's table, and what the
// frame hands every screen and layer it draws from those rows. It lives below the areas so that
// an area never imports the app.
import type { ReactNode } from "react";
import type { TextPair, TKey } from "../base/i18n";
import type { User } from "../service/session";

// The screens and layers there are: each area's row file adds the names it draws here, so opening
// one that no area draws fails the type check.
export interface ScreenNames {}
export interface LayerNames {}
export type Screen = keyof ScreenNames & string;
// Sheets and full-screen layers any screen can open over everything, each given one text (a user
// id, a code; empty for a layer that needs none).
export type LayerName = keyof LayerNames & string;

// What the shell does for its screens and layers.
export interface ShellActions {
  // Creates (or finds) the one-to-one chat with a user and opens it on the chats screen.
  openChatWithUser(userId: string): void;
  // Opens a conversation on the chats screen and reloads the lists (a chat or group just made).
  openConversation(convId: string): void;
  openProfile(userId: string): void;
  openScreen(screen: Screen): void;
  // Whether the shell draws a screen of its own for this one (an area not built yet has none).
  hasScreen(screen: Screen): boolean;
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

// What the shell hands every screen and layer its table draws.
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

export interface LayerRow {
  name: LayerName;
  render: (arg: string, props: DrawProps & { close: () => void }) => ReactNode;
}

// One area as the app's table holds it: its screens, layers, texts and its part of the stylesheet.
export interface AreaRow {
  area: string;
  screens?: readonly ScreenRow[];
  layers?: readonly LayerRow[];
  texts?: TextPair;
  styles?: string;
}
