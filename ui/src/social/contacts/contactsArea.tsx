// The contacts area's row in the app's table: the contacts tab and a user's profile sheet. Their
// code loads when first opened.
import { lazy } from "react";
import type { AreaRow } from "../../widgets/frame";
import { ContactsIcon } from "../../widgets/icons";
import { contactsStyles } from "./contactsStyles";
import { contactsTexts } from "./contactsTexts";

const ContactsTab = lazy(() => import("./ContactsTab").then((m) => ({ default: m.ContactsTab })));
const UserProfileSheet = lazy(() => import("./UserProfileSheet").then((m) => ({ default: m.UserProfileSheet })));

export const contactsArea: AreaRow = {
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
};

declare module "../../widgets/frame" {
  interface ScreenNames {
    contacts: true;
  }
  interface LayerNames {
    profile: true;
    scannedUser: true;
  }
}
