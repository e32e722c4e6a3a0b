// The Me area's row in the app's table: the Me tab and the favorites screen opened from it.
import { lazy } from "react";
import type { AreaRow } from "../../widgets/frame";
import { PersonIcon } from "../../widgets/icons";
import { meStyles } from "./meStyles";
import { meTexts } from "./meTexts";

const FavoritesScreen = lazy(() => import("./FavoritesScreen").then((m) => ({ default: m.FavoritesScreen })));
const MeScreen = lazy(() => import("./MeScreen").then((m) => ({ default: m.MeScreen })));

export const meArea: AreaRow = {
  area: "me",
  screens: [
    { screen: "me", tab: { label: "tab.me", icon: PersonIcon }, render: (p) => <MeScreen {...p} /> },
    { screen: "favorites", under: "me", render: (p) => <FavoritesScreen {...p} /> },
  ],
  texts: meTexts,
  styles: meStyles,
};

declare module "../../widgets/frame" {
  interface ScreenNames {
    me: true;
    favorites: true;
  }
}
