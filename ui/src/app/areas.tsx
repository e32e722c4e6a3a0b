// The app's one table of areas: each area's screens, layers, texts and styles. A new area is one
// folder under social/ (or beside it) and one row here; the frame draws what the rows give.
import { lazy, type ReactNode } from "react";
import { assistantTexts } from "../assistant/texts";
import { assistantStyles } from "../assistant/styles";
import { addTexts, type TextPair, type TKey } from "../base/i18n";
import { chatStyles } from "../social/chat/chatStyles";
import { chatTexts } from "../social/chat/chatTexts";
import { contactsStyles } from "../social/contacts/contactsStyles";
import { contactsTexts } from "../social/contacts/contactsTexts";
import { groupsStyles } from "../social/groups/groupsStyles";
import { groupsTexts } from "../social/groups/groupsTexts";
import { meStyles } from "../social/me/meStyles";
import { meTexts } from "../social/me/meTexts";
import { momentsStyles } from "../social/moments/momentsStyles";
import { momentsTexts } from "../social/moments/momentsTexts";
import { nearbyStyles } from "../social/nearby/nearbyStyles";
import { nearbyTexts } from "../social/nearby/nearbyTexts";
import { notificationsStyles } from "../social/notifications/notificationsStyles";
import { notificationsTexts } from "../social/notifications/notificationsTexts";
import { pollsStyles } from "../social/polls/pollsStyles";
import { pollsTexts } from "../social/polls/pollsTexts";
import { profileStyles } from "../social/profile/profileStyles";
import { profileTexts } from "../social/profile/profileTexts";
import { LAYER_NAMES, type DrawProps, type LayerName, type Screen } from "../widgets/frame";
import { ChatIcon, CompassIcon, ContactsIcon, PersonIcon } from "../widgets/icons";
import { appTexts } from "./texts";

// The first screen is the conversation list: the other screens' and the layers' code loads when
// one is first opened (the shell draws them inside a Suspense boundary).
const ContactsTab = lazy(() => import("../social/contacts/ContactsTab").then((m) => ({ default: m.ContactsTab })));
const UserProfileSheet = lazy(() => import("../social/contacts/UserProfileSheet").then((m) => ({ default: m.UserProfileSheet })));
const FavoritesScreen = lazy(() => import("../social/me/FavoritesScreen").then((m) => ({ default: m.FavoritesScreen })));
const MeScreen = lazy(() => import("../social/me/MeScreen").then((m) => ({ default: m.MeScreen })));
const MomentsFeed = lazy(() => import("../social/moments/MomentsFeed").then((m) => ({ default: m.MomentsFeed })));
const NearbyScreen = lazy(() => import("../social/nearby/NearbyScreen").then((m) => ({ default: m.NearbyScreen })));
const NotificationCenter = lazy(() =>
  import("../social/notifications/NotificationCenter").then((m) => ({ default: m.NotificationCenter })),
);
const JoinSheet = lazy(() => import("../social/profile/JoinSheet").then((m) => ({ default: m.JoinSheet })));
const Scanner = lazy(() => import("../social/profile/Scanner").then((m) => ({ default: m.Scanner })));

export interface ScreenRow {
  screen: Screen;
  // Its destination in the tab bar and the rail.
  tab?: { label: TKey; icon: () => ReactNode };
  // A screen without a destination of its own keeps the one it was opened from marked.
  under?: Screen;
  // The chats screen is the shell's own two-column layout, so it has no drawing of its own here.
  render?: (props: DrawProps) => ReactNode;
}

// A layer is given one text (a user id, a code; empty for a layer that needs none).
export interface LayerRow {
  name: LayerName;
  render: (arg: string, props: DrawProps & { close: () => void }) => ReactNode;
}

export interface AreaRow {
  area: string;
  screens?: readonly ScreenRow[];
  layers?: readonly LayerRow[];
  texts?: TextPair;
  // Its part of the stylesheet, which follows the shared part in the order of the rows.
  styles?: string;
}

export const AREAS: readonly AreaRow[] = [
  { area: "chat", screens: [{ screen: "chats", tab: { label: "tab.chats", icon: ChatIcon } }], texts: chatTexts, styles: chatStyles },
  { area: "assistant", texts: assistantTexts, styles: assistantStyles },
  {
    area: "contacts",
    screens: [{ screen: "contacts", tab: { label: "tab.contacts", icon: ContactsIcon }, render: (p) => <ContactsTab {...p} /> }],
    layers: [
      { name: "profile", render: (userId, p) => <UserProfileSheet key={userId} userId={userId} shell={p.shell} onClose={p.close} /> },
      // Someone found by a share code: the same sheet, offering to add them.
      {
        name: "scannedUser",
        render: (userId, p) => <UserProfileSheet key={userId} userId={userId} shell={p.shell} onClose={p.close} addNote="qr" />,
      },
    ],
    texts: contactsTexts,
    styles: contactsStyles,
  },
  { area: "groups", texts: groupsTexts, styles: groupsStyles },
  { area: "polls", texts: pollsTexts, styles: pollsStyles },
  {
    area: "notifications",
    layers: [{ name: "notifications", render: (_, p) => <NotificationCenter onClose={p.close} onUnread={p.notifs.set} /> }],
    texts: notificationsTexts,
    styles: notificationsStyles,
  },
  {
    area: "moments",
    screens: [{ screen: "moments", tab: { label: "tab.moments", icon: CompassIcon }, render: (p) => <MomentsFeed {...p} /> }],
    texts: momentsTexts,
    styles: momentsStyles,
  },
  // Opened from the contacts tab; the tab bar stays and leads away from it.
  { area: "nearby", screens: [{ screen: "nearby", under: "contacts", render: () => <NearbyScreen /> }], texts: nearbyTexts, styles: nearbyStyles },
  {
    area: "profile",
    layers: [
      { name: "joinGroup", render: (code, p) => <JoinSheet key={code} code={code} shell={p.shell} onClose={p.close} /> },
      { name: "scanner", render: (_, p) => <Scanner shell={p.shell} onClose={p.close} /> },
    ],
    texts: profileTexts,
    styles: profileStyles,
  },
  {
    area: "me",
    screens: [
      { screen: "me", tab: { label: "tab.me", icon: PersonIcon }, render: (p) => <MeScreen {...p} /> },
      { screen: "favorites", under: "me", render: (p) => <FavoritesScreen {...p} /> },
    ],
    texts: meTexts,
    styles: meStyles,
  },
];

addTexts(appTexts);
for (const row of AREAS) if (row.texts) addTexts(row.texts);

export const SCREENS: readonly ScreenRow[] = AREAS.flatMap((row) => row.screens ?? []);
// Layers in back-walk order, whichever row gives them.
export const LAYERS: readonly LayerRow[] = AREAS.flatMap((row) => row.layers ?? []).sort(
  (a, b) => LAYER_NAMES.indexOf(a.name) - LAYER_NAMES.indexOf(b.name),
);
