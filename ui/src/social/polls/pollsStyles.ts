// The polls area's part of the stylesheet: the card inside a bubble and the sheet.
export const pollsStyles = `
.poll-card{display:flex;flex-direction:column;gap:6px}
.bubble:has(.poll-card),.msg-col:has(.poll-card){width:min(58%,340px)}
.msg-col .bubble:has(.poll-card){width:100%}
.poll-question{font-weight:700;word-break:break-word}
.poll-option{position:relative;display:flex;align-items:center;gap:8px;width:100%;padding:7px 10px;border-radius:8px;border:1px solid var(--border);background:var(--panel);color:var(--text);text-align:left;overflow:hidden;font-size:13px}
.poll-option:disabled{cursor:default;opacity:1}
.poll-option.chosen{border-color:var(--brand)}
.poll-bar{position:absolute;left:0;top:0;bottom:0;background:var(--brand-weak);z-index:0}
.poll-text,.poll-percent{position:relative;z-index:1}
.poll-text{flex:1;min-width:0;word-break:break-word}
.poll-percent{font-variant-numeric:tabular-nums;color:var(--text2)}
.poll-foot{display:flex;align-items:center;justify-content:space-between;gap:8px;font-size:12px;color:var(--text2)}
.poll-close{color:var(--danger);font-size:12px}
.msg.own .poll-foot{color:rgba(255,255,255,.9)}
.msg.own .poll-close{color:#fff;text-decoration:underline}
.poll-error{color:var(--danger);font-size:13px}
.poll-retry{color:inherit;text-decoration:underline;font-size:13px;padding:0 2px}
`;
