// The assistant's row in the app's table: it draws inside the chat, so it brings only its texts
// and styles.
import type { AreaRow } from "../widgets/frame";
import { assistantStyles } from "./styles";
import { assistantTexts } from "./texts";

export const assistantArea: AreaRow = { area: "assistant", texts: assistantTexts, styles: assistantStyles };
