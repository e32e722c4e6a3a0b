// The profile area's row in the app's table: the join sheet of a group code and the scanner, both
// layers over everything.
import { lazy } from "react";
import type { AreaRow } from "../../widgets/frame";
import { profileStyles } from "./profileStyles";
import { profileTexts } from "./profileTexts";

const JoinSheet = lazy(() => import("./JoinSheet").then((m) => ({ default: m.JoinSheet })));
const Scanner = lazy(() => import("./Scanner").then((m) => ({ default: m.Scanner })));

export const profileArea: AreaRow = {
  area: "profile",
  layers: [
    { name: "joinGroup", render: (code, p) => <JoinSheet key={code} code={code} shell={p.shell} onClose={p.close} /> },
    { name: "scanner", render: (_, p) => <Scanner shell={p.shell} onClose={p.close} /> },
  ],
  texts: profileTexts,
  styles: profileStyles,
};

declare module "../../widgets/frame" {
  interface LayerNames {
    joinGroup: true;
    scanner: true;
  }
}
