import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { sendBeacon } from "./shell/api";
import { RenderBoundary } from "./shell/RenderBoundary";
import { Shell } from "./shell/Shell";
import { injectStylesheet } from "./shell/styles";

injectStylesheet();
// The language is chosen when i18n loads (imported above through the shell).
sendBeacon();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RenderBoundary>
      <Shell />
    </RenderBoundary>
  </StrictMode>,
);
