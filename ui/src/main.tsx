import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { sendBeacon } from "./service/api";
import { dropPictureStyle } from "./app/firstScreen";
import { RenderBoundary } from "./app/RenderBoundary";
import { Shell } from "./app/Shell";
import { askBoot, bootFromPage, type BootAnswers } from "./app/useBoot";
import { injectStylesheet } from "./app/styles";

injectStylesheet();
// The language is chosen when i18n loads (imported above through the shell).
sendBeacon();

// The first screen is drawn once the host has answered what it needs (the page's own splash
// shows meanwhile): drawn earlier, it would be drawn twice, first without the list.
const root = createRoot(document.getElementById("root")!);
const draw = (boot?: BootAnswers) =>
  root.render(
    <StrictMode>
      <RenderBoundary>
        <Shell boot={boot} />
      </RenderBoundary>
    </StrictMode>,
  );
// Answers the host put in the page draw the first screen in this very task, before the page's
// load events lay out the splash (or the picture of the last first screen, which comes only
// with them and whose stylesheet goes once it is replaced); otherwise the host is asked.
const given = bootFromPage();
if (given) {
  flushSync(() => draw(given));
  dropPictureStyle();
} else askBoot().then(draw, () => draw());
