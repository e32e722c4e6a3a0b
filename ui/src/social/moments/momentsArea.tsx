// The moments area's row in the app's table: the moments tab.
import { lazy } from "react";
import type { AreaRow } from "../../widgets/frame";
import { CompassIcon } from "../../widgets/icons";
import { momentsStyles } from "./momentsStyles";
import { momentsTexts } from "./momentsTexts";

const MomentsFeed = lazy(() => import("./MomentsFeed").then((m) => ({ default: m.MomentsFeed })));

export const momentsArea: AreaRow = {
  area: "moments",
  screens: [{ screen: "moments", tab: { label: "tab.moments", icon: CompassIcon }, render: (p) => <MomentsFeed {...p} /> }],
  texts: momentsTexts,
  styles: momentsStyles,
};

declare module "../../widgets/frame" {
  interface ScreenNames {
    moments: true;
  }
}
