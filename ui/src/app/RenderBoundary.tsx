import { Component, type ReactNode } from "react";
import { t } from "../base/i18n";

interface State {
  message: string | null;
}

// Last line of defence: a render failure replaces the whole UI until the page is reloaded.
export class RenderBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { message: null };

  static getDerivedStateFromError(error: unknown): State {
    return { message: error instanceof Error ? error.message : String(error) };
  }

  componentDidCatch(error: unknown): void {
    console.error("[vorn-render]", error);
  }

  render(): ReactNode {
    if (this.state.message === null) return this.props.children;
    return (
      <div
        style={{
          padding: 40,
          color: "#ef4444",
          background: "#fff",
          minHeight: "100vh",
          fontFamily: "system-ui,sans-serif",
        }}
      >
        <h2 style={{ marginBottom: 12 }}>{t("ui.renderError")}</h2>
        <pre style={{ whiteSpace: "pre-wrap", fontSize: 13 }}>{this.state.message}</pre>
      </div>
    );
  }
}
