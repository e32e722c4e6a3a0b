// The notification area's row in the app's table: the notification centre, a layer over
// everything.
import { lazy } from "react";
import type { AreaRow } from "../../widgets/frame";
import { notificationsStyles } from "./notificationsStyles";
import { notificationsTexts } from "./notificationsTexts";

const NotificationCenter = lazy(() => import("./NotificationCenter").then((m) => ({ default: m.NotificationCenter })));

export const notificationsArea: AreaRow = {
  area: "notifications",
  layers: [{ name: "notifications", render: (_, p) => <NotificationCenter onClose={p.close} onUnread={p.notifs.set} /> }],
  texts: notificationsTexts,
  styles: notificationsStyles,
};

declare module "../../widgets/frame" {
  interface LayerNames {
    notifications: true;
  }
}
