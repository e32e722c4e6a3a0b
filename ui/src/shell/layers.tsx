// The shell's table of layers: sheets any screen can open over everything, each given one text
// (a user id, a code). In back-walk order: the first open one closes first.
import type { ReactNode } from "react";
import { UserProfileSheet } from "../social/contacts/UserProfileSheet";
import type { ScreenProps } from "./screens";

export type LayerName = "profile";
export type LayerArgs = Partial<Record<LayerName, string>>;

export interface LayerRow {
  name: LayerName;
  render: (arg: string, props: ScreenProps & { close: () => void }) => ReactNode;
}

export const LAYERS: readonly LayerRow[] = [
  { name: "profile", render: (userId, p) => <UserProfileSheet key={userId} userId={userId} shell={p.shell} onClose={p.close} /> },
];
