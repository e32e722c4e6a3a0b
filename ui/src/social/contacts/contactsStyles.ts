// The contacts area's part of the stylesheet: rows, the index, the search and the two sheets.
export const contactsStyles = `
.sent-mark{font-size:13px;color:var(--muted);padding:0 8px;flex-shrink:0}
.profile-remove{margin-top:4px}
.contacts{position:relative;min-height:0}
.contacts-body{flex:1;min-height:0;overflow-y:auto;padding:0 0 24px}
.contacts-body>section{max-width:720px;margin:0 auto}
.contacts .section-label{font-weight:400;padding:14px 16px 6px}
.icon-btn{display:flex;align-items:center;color:var(--text2);padding:4px;border-radius:6px}
.icon-btn:disabled{opacity:.45;cursor:default}
.contact-row{display:flex;align-items:center;gap:12px;width:100%;padding:10px 16px;background:var(--panel);border-bottom:1px solid var(--border);text-align:left;color:var(--text);font:inherit}
button.contact-row{cursor:pointer}
button.contact-row:hover:not(:disabled){background:var(--hover)}
button.contact-row:disabled{cursor:default}
.contact-text{flex:1;min-width:0;display:flex;flex-direction:column;gap:2px}
.contact-name{font-size:15px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.friend-row .contact-name{flex:1;min-width:0}
.contact-line{font-size:12px;color:var(--text2);white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.entry-disc{width:40px;height:40px;min-width:40px;border-radius:50%;display:flex;align-items:center;justify-content:center;font-size:19px}
.entry-disc.brand{background:var(--brand)}
.btn-small{flex-shrink:0;background:var(--brand);color:#fff;border-radius:6px;padding:6px 12px;font-size:13px}
.btn-small.secondary{background:var(--panel2);color:var(--text);border:1px solid var(--border)}
.btn-small:disabled{opacity:.6}
.index-header{font-size:12px;font-weight:700;color:var(--text2);padding:6px 16px;background:var(--bg);scroll-margin-top:4px}
.index-bar{position:absolute;right:4px;top:50%;transform:translateY(-50%);display:flex;flex-direction:column;align-items:center;gap:1px;z-index:2;background:var(--panel);border-radius:12px;padding:4px 2px;box-shadow:0 1px 6px rgba(0,0,0,.08)}
.index-bar button{font-size:11px;font-weight:700;color:var(--brand-text);width:22px;line-height:18px;border-radius:4px}
.index-bar button:hover{background:var(--hover)}
@media (max-width:820px){.contacts-body{padding-right:30px}}
.check{width:22px;height:22px;min-width:22px;border-radius:50%;border:1.5px solid var(--text2);display:flex;align-items:center;justify-content:center;font-size:13px;color:#fff}
.check.on{background:var(--brand);border-color:var(--brand)}
.user-search{display:flex;gap:8px;padding:0 16px 8px}
.user-search .btn-primary{padding:0 16px;font-size:14px;min-width:72px}
.user-search .btn-primary:disabled{opacity:.7}
.search-error{color:var(--danger);font-size:13px;padding:4px 16px 8px}
.tip-line{font-size:12px;color:var(--text2);padding:12px 16px}
.friend-card{align-items:center;text-align:center}
.friend-card .avatar{font-size:30px}
.friend-card-name{font-size:18px;font-weight:700;word-break:break-word}
.friend-card .btn-primary,.friend-card .btn-secondary{width:100%;padding:10px;font-size:15px}
.profile-sheet{padding-top:28px}
.sheet-close{position:absolute;top:8px;right:10px;font-size:16px;color:var(--text2);padding:4px 8px;border-radius:6px}
.sheet-close:hover{background:var(--hover)}
.profile-body{display:flex;flex-direction:column;align-items:center;gap:8px;text-align:center}
.profile-body .avatar{font-size:30px}
.profile-name{font-size:19px;font-weight:700;color:var(--text);word-break:break-word}
button.profile-name{cursor:pointer;border-radius:6px;padding:2px 6px}
button.profile-name:hover{background:var(--hover)}
.profile-line{font-size:13px;color:var(--text2)}
.profile-row{font-size:14px;color:var(--text);width:100%;padding:8px 10px;background:var(--panel2);border-radius:8px;text-align:left;word-break:break-word}
button.profile-row:disabled{cursor:default;opacity:.8}
.profile-body .btn-primary{width:100%;margin-top:6px}
.profile-body .btn-secondary{width:100%;padding:10px;font-size:15px}
.remark-editor{display:flex;gap:6px;width:100%}
.remark-editor .input{padding:8px 10px}
`;
