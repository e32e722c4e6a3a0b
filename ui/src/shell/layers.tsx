// The shell's table of layers: sheets and full-screen layers any screen can open over everything,
// each given one text (a user id, a code; empty for a layer that needs none). In back-walk order:
// the first open one closes first.
import type { ReactNode } from "react";
import { UserProfileSheet } from "../social/contacts/UserProfileSheet";
import { NotificationCenter } from "../social/notifications/NotificationCenter";
import { JoinSheet } from "../social/profile/JoinSheet";
import { Scanner } from "../social/profile/Scanner";
import type { DrawProps } from "./screens";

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
