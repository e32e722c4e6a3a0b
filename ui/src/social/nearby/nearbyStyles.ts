// The nearby area's part of the stylesheet; its rows are the contacts area's.
export const nearbyStyles = `
.nearby-body{flex:1;min-height:0;overflow-y:auto;width:100%;max-width:720px;margin:0 auto;padding-bottom:16px}
.nearby-enable{display:flex;flex-direction:column;align-items:center;gap:16px;padding:40px 24px 24px;text-align:center;color:var(--text2);font-size:14px;line-height:1.5}
.nearby-enable .btn-primary{padding:10px 28px}
.nearby-message{margin:10px 16px;padding:10px 12px;border-radius:8px;background:var(--panel);border-left:3px solid var(--warn);color:var(--text2);font-size:13px;word-break:break-word}
.nearby-list{list-style:none;padding:0;margin:8px 0 0}
.nearby-distance{flex-shrink:0;font-size:12px;color:var(--muted);white-space:nowrap}
.nearby-footer{display:flex;justify-content:center;gap:10px;padding:12px 16px;background:var(--panel);border-top:1px solid var(--border);flex-shrink:0}
.nearby-footer .btn-secondary{padding:9px 18px;font-size:14px}
.btn-secondary.danger{color:var(--danger)}
.nearby-retry{display:block;margin:8px auto 0}
`;
