// The chat's row in the app's table. The chats screen is the frame's own two-column layout (the
// conversation list beside the open chat), so the row draws nothing itself.
import type { AreaRow } from "../../widgets/frame";
import { ChatIcon } from "../../widgets/icons";
import { chatStyles } from "./chatStyles";
import { chatTexts } from "./chatTexts";

export const chatArea: AreaRow = {
  area: "chat",
  screens: [{ screen: "chats", tab: { label: "tab.chats", icon: ChatIcon } }],
  texts: chatTexts,
  styles: chatStyles,
};

declare module "../../widgets/frame" {
  interface ScreenNames {
    chats: true;
  }
}
