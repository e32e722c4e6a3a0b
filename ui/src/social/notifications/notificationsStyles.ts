// The notification area's part of the stylesheet: the notice banner, the centre's layer, its
// items and the Me tab's row.
export const notificationsStyles = `
.notice-banner{position:fixed;top:12px;left:50%;transform:translateX(-50%);width:min(460px,calc(100% - 24px));display:flex;gap:10px;align-items:flex-start;background:var(--panel);border-left:4px solid var(--accent);border-radius:10px;padding:12px 14px;box-shadow:0 8px 30px rgba(0,0,0,.18);z-index:40}
.notice-body{flex:1;min-width:0;display:flex;flex-direction:column;text-align:left;padding:0}
.notice-title{font-weight:700;font-size:14px}
.notice-text{font-size:13px;color:var(--text2);margin-top:3px;display:-webkit-box;-webkit-line-clamp:2;-webkit-box-orient:vertical;overflow:hidden}
.notice-close{color:var(--muted);padding:0 2px}
.notif-center{position:fixed;inset:0;z-index:30;display:flex;flex-direction:column;background:var(--bg);color:var(--text);outline:none}
.notif-mark-all{flex-shrink:0;font-size:13px;color:var(--brand-text);padding:6px 10px;border-radius:6px}
.notif-mark-all:hover:not(:disabled){background:var(--hover)}
.notif-mark-all:disabled{color:var(--muted)}
.notif-body{flex:1;min-height:0;overflow-y:auto}
.notif-error{color:var(--danger);font-size:13px;padding:30px 16px;text-align:center}
.notif-error .btn-secondary{margin-top:12px}
.notif-list{list-style:none;padding:0;max-width:720px;margin:0 auto}
.notif-item{display:flex;align-items:flex-start;gap:12px;width:100%;padding:12px 16px;background:var(--panel);border-bottom:1px solid var(--border);text-align:left}
.notif-item:hover{background:var(--hover)}
.notif-item.unread{box-shadow:inset 3px 0 0 var(--brand)}
.notif-icon{font-size:22px;line-height:1;flex-shrink:0;padding-top:2px}
.notif-main{flex:1;min-width:0;display:flex;flex-direction:column;gap:4px}
.notif-title-line{display:flex;align-items:center;gap:6px;min-width:0}
.notif-title{font-weight:700;font-size:15px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;min-width:0}
.notif-tag{flex-shrink:0;font-size:11px;color:var(--text2);border:1px solid var(--border);border-radius:4px;padding:0 4px}
.notif-dot{flex-shrink:0;width:8px;height:8px;border-radius:50%;background:var(--danger-bg)}
.notif-text{font-size:13px;color:var(--text);white-space:pre-wrap;word-break:break-word}
.notif-time{font-size:12px;color:var(--text2)}
.notif-image{width:64px;height:64px;border-radius:8px;object-fit:cover;flex-shrink:0;background:var(--chip)}
.me-row{display:flex;align-items:center;gap:10px;width:100%;background:var(--panel);border-radius:10px;padding:12px 14px;font-size:15px;text-align:left}
.me-row:hover{background:var(--hover)}
.me-row-label{flex:1;min-width:0}
.me-row-badge{background:var(--danger-bg);color:#fff;border-radius:10px;padding:1px 7px;font-size:11px;font-weight:700}
.me-row-arrow{color:var(--muted);font-size:18px;line-height:1}
`;
