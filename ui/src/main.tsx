import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RenderBoundary } from "./shell/RenderBoundary";
import { Shell } from "./shell/Shell";
import { injectStylesheet } from "./shell/styles";

injectStylesheet();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RenderBoundary>
      <Shell />
    </RenderBoundary>
  </StrictMode>,
);
