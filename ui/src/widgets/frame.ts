// What the app frame hands every area's screens and layers. It lives below the areas so that an
// area never imports the app: the app implements these and draws the areas from its table.
import type { User } from "../service/session";

export type Screen = "chats" | "contacts" | "moments" | "nearby" | "favorites" | "me";

// Sheets and full-screen layers any screen can open over everything, in back-walk order: the first
// open one closes first.
export const LAYER_NAMES = ["profile", "scannedUser", "joinGroup", "scanner", "notifications"] as const;
export type LayerName = (typeof LAYER_NAMES)[number];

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
