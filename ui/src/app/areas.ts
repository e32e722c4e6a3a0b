// The app's one table of areas. A new area is one folder under social/ (or beside it) with its
// row file, and one row here; the frame draws what the rows give. The rows' order is the order of
// the destinations in the tab bar and of the areas' parts of the stylesheet.
import { assistantArea } from "../assistant/area";
import { addTexts } from "../base/i18n";
import { chatArea } from "../social/chat/chatArea";
import { contactsArea } from "../social/contacts/contactsArea";
import { groupsArea } from "../social/groups/groupsArea";
import { meArea } from "../social/me/meArea";
import { momentsArea } from "../social/moments/momentsArea";
import { nearbyArea } from "../social/nearby/nearbyArea";
import { notificationsArea } from "../social/notifications/notificationsArea";
import { pollsArea } from "../social/polls/pollsArea";
import { profileArea } from "../social/profile/profileArea";
import type { AreaRow, LayerName, LayerRow, ScreenRow } from "../widgets/frame";
import { appTexts } from "./texts";

export type { AreaRow, LayerRow, ScreenRow };

export const AREAS: readonly AreaRow[] = [
  chatArea,
  assistantArea,
  contactsArea,
  groupsArea,
  pollsArea,
  notificationsArea,
  momentsArea,
  nearbyArea,
  profileArea,
  meArea,
];

// The layers in back-walk order: when several are open, a back press closes the first of them.
export const BACK_ORDER: readonly LayerName[] = ["profile", "scannedUser", "joinGroup", "scanner", "notifications"];

addTexts(appTexts);
for (const row of AREAS) if (row.texts) addTexts(row.texts);

export const SCREENS: readonly ScreenRow[] = AREAS.flatMap((row) => row.screens ?? []);
export const LAYERS: readonly LayerRow[] = AREAS.flatMap((row) => row.layers ?? []).sort(
  (a, b) => BACK_ORDER.indexOf(a.name) - BACK_ORDER.indexOf(b.name),
);
