// The groups area's part of the stylesheet: the builder panel, the info sheet and the invite.
export const groupsStyles = `
.builder-panel{display:flex;flex-direction:column;gap:8px;padding:10px 16px;background:var(--brand-weak)}
.builder-row{display:flex;align-items:center;gap:8px;font-size:14px}
.builder-row span{flex:1}
.builder-row .btn-secondary{padding:6px 12px}
.group-sheet{max-height:calc(100% - 32px);overflow-y:auto;gap:10px}
.group-head{display:flex;flex-direction:column;align-items:center;gap:8px}
.group-head .avatar{font-size:24px}
.group-title{font-size:18px;font-weight:700;color:var(--text);border-radius:6px;padding:2px 6px;word-break:break-word}
.group-title:hover{background:var(--hover)}
.inline-edit{display:flex;gap:6px;width:100%}
.inline-edit .input{padding:8px 10px}
.group-announcement{display:flex;flex-direction:column;gap:4px;text-align:left;background:var(--panel2);border-radius:8px;padding:10px 12px;font-size:13px;color:var(--text);white-space:pre-wrap;word-break:break-word}
button.group-announcement:hover{background:var(--hover)}
.group-activity{font-size:13px;color:var(--text2)}
.group-sheet .section-label{padding:4px 0 0;font-weight:400}
.group-members{display:flex;flex-direction:column;gap:2px}
.member-row{display:flex;align-items:center;gap:8px;padding:4px 0;width:100%;text-align:left;color:var(--text);font-size:14px}
.member-avatar{border-radius:50%;display:flex}
.member-name{flex:1;min-width:0;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.icon-btn.danger{color:var(--danger)}
.add-row{border-radius:8px;padding:6px}
.add-row:hover{background:var(--hover)}
.add-label{font-size:12px;color:var(--brand-text);font-weight:700}
.group-actions{display:flex;flex-direction:column;gap:8px}
.group-actions .btn-secondary{padding:9px 12px;text-align:left}
.group-hint{font-size:13px;color:var(--text2);padding:4px 0}
.group-leave{border:1px solid var(--border);padding:10px}
.invite-sheet{align-items:center;text-align:center}
.invite-qr{background:#fff;border-radius:8px}
.invite-link{font-size:13px;color:var(--text2);word-break:break-all}
.check-line{display:flex;align-items:center;gap:8px;font-size:13px;color:var(--text);text-align:left}
`;
