// The shell's table of layers: sheets and full-screen layers any screen can open over everything,
// each given one text (a user id, a code; empty for a layer that needs none). In back-walk order:
// the first open one closes first.
import { lazy, type ReactNode } from "react";
import type { DrawProps } from "./screens";

// Loaded on first use, like the screens (the shell draws layers inside a Suspense boundary).
const UserProfileSheet = lazy(() => import("../social/contacts/UserProfileSheet").then((m) => ({ default: m.UserProfileSheet })));
const NotificationCenter = lazy(() =>
  import("../social/notifications/NotificationCenter").then((m) => ({ default: m.NotificationCenter })),
);
const JoinSheet = lazy(() => import("../social/profile/JoinSheet").then((m) => ({ default: m.JoinSheet })));
const Scanner = lazy(() => import("../social/profile/Scanner").then((m) => ({ default: m.Scanner })));

export type LayerName = "profile" | "scannedUser" | "joinGroup" | "scanner" | "notifications";
export type LayerArgs = Partial<Record<LayerName, string>>;

export interface LayerRow {
  name: LayerName;
  render: (arg: string, props: DrawProps & { close: () => void }) => ReactNode;
}

export const LAYERS: readonly LayerRow[] = [
  { name: "profile", render: (userId, p) => <UserProfileSheet key={userId} userId={userId} shell={p.shell} onClose={p.close} /> },
  // Someone found by a share code: the same sheet, offering to add them.
  {
    name: "scannedUser",
    render: (userId, p) => <UserProfileSheet key={userId} userId={userId} shell={p.shell} onClose={p.close} addNote="qr" />,
  },
  { name: "joinGroup", render: (code, p) => <JoinSheet key={code} code={code} shell={p.shell} onClose={p.close} /> },
  { name: "scanner", render: (_, p) => <Scanner shell={p.shell} onClose={p.close} /> },
  { name: "notifications", render: (_, p) => <NotificationCenter onClose={p.close} onUnread={p.notifs.set} /> },
];
