// The polls area's row in the app's table: polls draw inside the chat, so it brings only its texts
// and styles.
import type { AreaRow } from "../../widgets/frame";
import { pollsStyles } from "./pollsStyles";
import { pollsTexts } from "./pollsTexts";

export const pollsArea: AreaRow = { area: "polls", texts: pollsTexts, styles: pollsStyles };
