// The Me area's part of the stylesheet: the tab's cards and rows, the profile page's rows, the
// build line and the favorites screen.
export const meStyles = `
.me-screen{min-height:0}
.me-body{flex:1;min-height:0;overflow-y:auto;display:flex;flex-direction:column;gap:12px;padding:16px 16px 24px;width:100%;max-width:560px;margin:0 auto}
.me-body>*{flex-shrink:0}
.me-card{display:flex;flex-direction:column;background:var(--panel);border-radius:12px;overflow:hidden}
.me-card>.me-row,.me-card>.me-lang{border-radius:0;border-bottom:1px solid var(--border)}
.me-card>:last-child{border-bottom:0}
.me-row{color:var(--text);gap:10px;min-height:48px}
.me-row:disabled{opacity:.5}
.me-row:disabled:hover{background:var(--panel)}
.me-row-value{flex-shrink:1;min-width:0;color:var(--text2);font-size:14px;text-align:right;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;max-width:60%}
.update-status{white-space:normal;max-width:65%;font-size:13px}
.me-profile{display:flex;align-items:center;gap:14px;width:100%;background:var(--panel);border-radius:12px;padding:16px;text-align:left;color:var(--text)}
.me-profile:hover{background:var(--hover)}
.me-profile .avatar{font-size:24px}
.me-profile-text{flex:1;min-width:0;display:flex;flex-direction:column;gap:4px}
.me-profile-name{font-size:18px;font-weight:700;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.me-profile-line{font-size:13px;color:var(--text2);white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.me-lang{max-width:none}
.me-logout{background:var(--panel);color:var(--danger);border-radius:12px;padding:13px;font-size:15px;font-weight:600}
.me-logout:hover{background:var(--hover)}
.build-line{text-align:center;font-size:11px;color:var(--muted);padding:4px 0 0}
.favorites{min-height:0}
.fav-body-list{flex:1;min-height:0;overflow-y:auto;padding:12px 16px 24px}
.fav-list{list-style:none;padding:0;display:flex;flex-direction:column;gap:10px;max-width:640px;margin:0 auto}
.fav-row{display:grid;grid-template-columns:1fr auto;gap:8px 4px;background:var(--panel);border-radius:12px;padding:12px 12px 14px}
.fav-head{display:flex;align-items:center;gap:10px;text-align:left;color:var(--text);min-width:0;border-radius:8px;padding:2px}
.fav-head:hover:not(:disabled){background:var(--hover)}
.fav-head:disabled{opacity:1;cursor:default}
.fav-who{display:flex;flex-direction:column;gap:2px;min-width:0}
.fav-sender{font-size:14px;font-weight:600;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.fav-meta{font-size:11px;color:var(--muted)}
.fav-more{align-self:start;color:var(--text2);font-size:16px;font-weight:700;letter-spacing:1px;padding:2px 10px;border-radius:8px}
.fav-more:hover{background:var(--hover)}
.fav-content.bubble{grid-column:1/-1;justify-self:start;max-width:calc(100% - 52px);background:var(--bubble-in);margin-left:52px}
.fav-content.linked{cursor:pointer}
.fav-menu{width:min(240px,calc(100% - 32px));padding:6px;gap:2px;border:1px solid var(--border)}
.fav-menu .menu-item{text-align:left;width:100%}
@media (max-width:480px){.fav-content.bubble{margin-left:0;max-width:100%}}
`;
