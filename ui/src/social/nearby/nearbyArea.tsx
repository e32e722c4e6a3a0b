// The nearby area's row in the app's table: the nearby screen, opened from the contacts tab.
import { lazy } from "react";
import type { AreaRow } from "../../widgets/frame";
import { nearbyStyles } from "./nearbyStyles";
import { nearbyTexts } from "./nearbyTexts";

const NearbyScreen = lazy(() => import("./NearbyScreen").then((m) => ({ default: m.NearbyScreen })));

export const nearbyArea: AreaRow = {
  area: "nearby",
  // Opened from the contacts tab; the tab bar stays and leads away from it.
  screens: [{ screen: "nearby", under: "contacts", render: () => <NearbyScreen /> }],
  texts: nearbyTexts,
  styles: nearbyStyles,
};

declare module "../../widgets/frame" {
  interface ScreenNames {
    nearby: true;
  }
}
