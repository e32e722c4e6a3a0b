// The whole stylesheet; the script injects it at start so the page needs no separate CSS file.
export const stylesheet = `
:root{--bg:#f5f6f7;--panel:#fff;--panel2:#f7f8fa;--border:#e5e7eb;--text:#1f2328;--text2:#6b7280;--muted:#9ca3af;--brand:#0f766e;--brand-weak:#ccfbf1;--accent:#ea580c;--ok:#22c55e;--warn:#f59e0b;--hover:#eef0f3;--active:#e2e8f0;--bubble-in:#eef0f3;--chip:rgba(0,0,0,.06);--danger:#ef4444}
@media (prefers-color-scheme:dark){:root{--bg:#101214;--panel:#1a1d21;--panel2:#15181b;--border:#2b3037;--text:#e6e8ea;--text2:#9aa2ac;--muted:#6b7280;--brand-weak:#042f2e;--hover:#23272d;--active:#2a2f36;--bubble-in:#262b31;--chip:rgba(255,255,255,.1)}}
*{box-sizing:border-box;margin:0}
html,body,#root{height:100%}
body{font-family:system-ui,-apple-system,BlinkMacSystemFont,Segoe UI,Roboto,Noto Sans,Ubuntu,Cantarell,Helvetica Neue,PingFang SC,sans-serif;background:var(--bg);color:var(--text)}
.placeholder{height:100%;display:flex;align-items:center;justify-content:center;color:var(--muted)}
.boot-error{padding:40px;color:var(--danger);background:var(--panel);min-height:100%;white-space:pre-wrap;word-break:break-word}
`;

export function injectStylesheet(doc: Document = document): void {
  try {
    const style = doc.createElement("style");
    style.textContent = stylesheet;
    doc.head.appendChild(style);
  } catch (e) {
    console.error(e);
  }
}
