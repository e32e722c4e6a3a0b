import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { sendBeacon } from "./shell/api";
import { RenderBoundary } from "./shell/RenderBoundary";
import { Shell } from "./shell/Shell";
import { askBoot, type BootAnswers } from "./shell/useBoot";
import { injectStylesheet } from "./shell/styles";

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
askBoot().then(draw, () => draw());
