// The screens the table of areas gives, and the layout this device gets.
import type { Screen } from "../widgets/frame";
import { SCREENS, type ScreenRow } from "./areas";

// Mobile user agents get the column layout with the bottom tab bar; fixed when the script loads.
export const isMobile: boolean = typeof navigator !== "undefined" && /Android|iPhone|iPad|IPod/i.test(navigator.userAgent);

export function screenRow(screen: Screen): ScreenRow | undefined {
  return SCREENS.find((r) => r.screen === screen);
}
