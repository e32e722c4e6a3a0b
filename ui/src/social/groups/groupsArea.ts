// The groups area's row in the app's table: its sheets open from the chat, so it brings only its
// texts and styles.
import type { AreaRow } from "../../widgets/frame";
import { groupsStyles } from "./groupsStyles";
import { groupsTexts } from "./groupsTexts";

export const groupsArea: AreaRow = { area: "groups", texts: groupsTexts, styles: groupsStyles };
