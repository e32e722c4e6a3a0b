// The whole stylesheet; the script injects it at start so the page needs no separate CSS file.
import { assistantStyles } from "../assistant/styles";
import { contactsStyles } from "../social/contacts/contactsStyles";
import { groupsStyles } from "../social/groups/groupsStyles";
import { meStyles } from "../social/me/meStyles";
import { momentsStyles } from "../social/moments/momentsStyles";
import { nearbyStyles } from "../social/nearby/nearbyStyles";
import { notificationsStyles } from "../social/notifications/notificationsStyles";
import { pollsStyles } from "../social/polls/pollsStyles";
import { profileStyles } from "../social/profile/profileStyles";
import { chatStyles } from "./chatStyles";

export const stylesheet = `
:root{--bg:#f5f6f7;--panel:#fff;--panel2:#f7f8fa;--border:#e5e7eb;--text:#1f2328;--text2:#6b7280;--muted:#9ca3af;--brand:#0f766e;--brand-weak:#ccfbf1;--accent:#ea580c;--ok:#22c55e;--warn:#f59e0b;--hover:#eef0f3;--active:#e2e8f0;--bubble-in:#eef0f3;--chip:rgba(0,0,0,.06);--danger:#ef4444}
@media (prefers-color-scheme:dark){:root{--bg:#101214;--panel:#1a1d21;--panel2:#15181b;--border:#2b3037;--text:#e6e8ea;--text2:#9aa2ac;--muted:#6b7280;--brand-weak:#042f2e;--hover:#23272d;--active:#2a2f36;--bubble-in:#262b31;--chip:rgba(255,255,255,.1)}}
*{box-sizing:border-box;margin:0}
html,body,#root{height:100%}
body{font-family:system-ui,-apple-system,BlinkMacSystemFont,Segoe UI,Roboto,Noto Sans,Ubuntu,Cantarell,Helvetica Neue,PingFang SC,sans-serif;background:var(--bg);color:var(--text)}
.placeholder{height:100%;display:flex;align-items:center;justify-content:center;color:var(--muted)}
.boot-error{padding:40px;color:var(--danger);background:var(--panel);min-height:100%;white-space:pre-wrap;word-break:break-word}
button{font:inherit;color:inherit;background:none;border:0;cursor:pointer}
button:disabled{cursor:default;opacity:.6}
.input{border:1px solid var(--border);background:var(--panel);color:var(--text);border-radius:8px;padding:11px 12px;font-size:14px;outline:none;width:100%;min-width:0}
.input:focus{border-color:var(--brand)}
.login-wrap{height:100%;display:flex;align-items:center;justify-content:center;background:var(--bg);padding:16px}
.login-card{width:340px;max-width:100%;background:var(--panel);border-radius:14px;padding:36px 32px;display:flex;flex-direction:column;gap:12px;box-shadow:0 8px 30px rgba(0,0,0,.08)}
.login-logo{color:var(--brand);text-align:center;margin-bottom:8px;font-size:28px}
.login-build{text-align:center;font-size:11px;color:#c0c4cc;margin-bottom:4px}
.login-code-row{display:flex;gap:8px}
.login-code-row .input{flex:1}
.btn-secondary{flex-shrink:0;padding:0 14px;border-radius:8px;background:var(--panel2);border:1px solid var(--border);color:var(--text);font-size:13px;white-space:nowrap}
.login-error{color:var(--danger);text-align:center;font-size:13px}
.btn-primary{background:var(--brand);color:#fff;border-radius:8px;padding:11px;font-size:15px}
.login-switch{color:var(--text2);font-size:13px;text-align:center}
.shell{height:100%;display:flex;background:var(--bg);color:var(--text)}
.shell.desktop{flex-direction:row}
.shell.mobile{flex-direction:column}
.shell-content{flex:1;min-width:0;min-height:0;display:flex}
.shell.mobile .shell-content{flex-direction:column}
.nav-rail{width:64px;flex-shrink:0;display:flex;flex-direction:column;align-items:center;gap:6px;padding:14px 0;background:var(--panel);border-right:1px solid var(--border)}
.nav-logo{width:36px;height:36px;border-radius:10px;background:var(--brand);color:#fff;font-weight:700;display:flex;align-items:center;justify-content:center;margin-bottom:10px}
.tab-bar{display:flex;border-top:1px solid var(--border);background:var(--panel);padding-bottom:env(safe-area-inset-bottom)}
.tab{display:flex;flex-direction:column;align-items:center;gap:2px;color:var(--text2);padding:6px 0}
.tab-bar .tab{flex:1}
.nav-rail .tab{width:52px;border-radius:10px;padding:8px 0}
.nav-rail .tab:hover{background:var(--hover)}
.tab.active{color:var(--brand);font-weight:700}
.nav-rail .tab.active{background:var(--brand-weak)}
@media (prefers-color-scheme:dark){.nav-rail .tab.active{background:var(--active)}}
.tab-icon{position:relative;display:flex}
.tab-label{font-size:12px}
.nav-rail .tab-label{font-size:11px}
.tab-badge{position:absolute;top:-4px;left:16px;background:var(--danger);color:#fff;font-size:10px;font-weight:700;border-radius:8px;padding:0 5px;line-height:16px;min-width:16px;text-align:center}
.side-panel{width:280px;flex-shrink:0;background:var(--panel2);border-right:1px solid var(--border);display:flex;flex-direction:column;min-height:0}
.shell.mobile .side-panel{width:100%;border-right:0;flex:1}
.side-head{position:relative;padding:14px 16px;border-bottom:1px solid var(--border);text-align:center}
.side-logo{color:var(--brand);font-size:18px;font-weight:700}
.side-plus{position:absolute;right:12px;top:50%;transform:translateY(-50%);font-size:16px;color:var(--text2)}
.search-box{display:flex;align-items:center;gap:6px;background:var(--panel2);border-bottom:1px solid var(--border);padding:8px 12px}
.search-input{flex:1;min-width:0;border:0;outline:none;background:var(--panel);color:var(--text);border-radius:8px;padding:8px 12px;font-size:13px}
.search-clear{color:var(--muted);font-size:13px;padding:4px}
.conv-list{flex:1;overflow-y:auto;min-height:0}
.conv-row{display:flex;align-items:center;gap:10px;padding:12px 14px;cursor:pointer}
.conv-row:hover{background:var(--hover)}
.conv-row.selected{background:var(--active)}
.avatar{border-radius:50%;color:#fff;font-weight:700;display:flex;align-items:center;justify-content:center;object-fit:cover;font-size:17px}
.conv-body{flex:1;min-width:0}
.conv-top{display:flex;gap:8px;align-items:baseline}
.conv-title{flex:1;min-width:0;font-weight:700;font-size:14px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.conv-time{flex-shrink:0;font-size:11px;color:var(--muted)}
.conv-last{font-size:12px;color:var(--text2);white-space:nowrap;overflow:hidden;text-overflow:ellipsis;margin-top:3px}
.hit-content{color:var(--text)}
.conv-badge{flex-shrink:0;background:var(--danger);color:#fff;border-radius:10px;padding:1px 7px;font-size:11px}
.conv-badge.muted{background:#9ca3af}
.section-label{font-size:12px;color:var(--muted);padding:8px 14px 4px}
.empty-line{text-align:center;color:var(--muted);font-size:13px;padding:30px 16px}
.menu-backdrop{position:fixed;inset:0;background:rgba(0,0,0,.25);z-index:20}
.menu-card{position:fixed;background:var(--panel);border-radius:10px;padding:5px;min-width:120px;box-shadow:0 6px 24px rgba(0,0,0,.18)}
.menu-item{font-size:14px;padding:11px 14px;border-radius:6px;cursor:pointer;white-space:nowrap}
.menu-item:hover{background:var(--hover)}
.menu-backdrop.stacked{z-index:40}
.sheet.stacked{z-index:41}
.menu-backdrop.clear{background:transparent;z-index:30}
.menu-item.danger{color:var(--danger)}
.image-overlay{position:fixed;inset:0;background:rgba(0,0,0,.92);z-index:60;display:flex;align-items:center;justify-content:center;cursor:zoom-out}
.image-overlay img{max-width:96vw;max-height:96vh}
.sheet{position:fixed;left:50%;top:50%;transform:translate(-50%,-50%);width:min(360px,calc(100% - 32px));background:var(--panel);border-radius:14px;padding:20px;z-index:31;display:flex;flex-direction:column;gap:12px;box-shadow:0 10px 40px rgba(0,0,0,.25)}
.sheet-title{font-weight:700}
.sheet-actions{display:flex;gap:10px;justify-content:flex-end}
.sheet-actions .btn-secondary,.sheet-actions .btn-primary{padding:9px 16px;font-size:14px}
.main-area{flex:1;min-width:0;background:var(--bg);display:flex;flex-direction:column}
.shell.mobile .main-area.open{position:fixed;inset:0;z-index:10}
.chat-head{display:flex;align-items:center;gap:8px;padding:14px 16px;border-bottom:1px solid var(--border);background:var(--panel);font-weight:700}
.chat-back{font-size:22px;line-height:1;color:var(--text2)}
.plain-screen{flex:1;display:flex;flex-direction:column;background:var(--bg);min-width:0}
.page-header{display:flex;align-items:center;gap:8px;padding:14px 16px;background:var(--panel);border-bottom:1px solid var(--border);flex-shrink:0}
.page-title{flex:1;min-width:0;font-size:17px;font-weight:700}
.page-back{font-size:22px;line-height:1;color:var(--text2);padding:0 6px;border-radius:6px}
.page-back:hover{background:var(--hover)}
.me-lang{display:flex;align-items:center;gap:8px;flex-wrap:wrap;background:var(--panel);border-radius:10px;padding:12px 14px}
.me-lang span{margin-right:auto}
.chip{background:var(--chip);border-radius:14px;padding:5px 12px;font-size:13px}
.chip.active{background:var(--brand);color:#fff}
.btn-danger{background:var(--panel);color:var(--danger);border-radius:10px;padding:12px;font-size:15px}
.toast{position:fixed;bottom:86px;left:50%;transform:translateX(-50%);background:rgba(0,0,0,.75);color:#fff;font-size:13px;padding:8px 16px;border-radius:999px;z-index:50;white-space:nowrap}
@media (max-width:768px){.side-head,.conv-row{padding:10px 12px}.conv-row .avatar{width:46px!important;height:46px!important;min-width:46px!important}}
` +
  chatStyles +
  assistantStyles +
  contactsStyles +
  groupsStyles +
  pollsStyles +
  notificationsStyles +
  momentsStyles +
  nearbyStyles +
  profileStyles +
  meStyles;

export function injectStylesheet(doc: Document = document): void {
  try {
    const style = doc.createElement("style");
    style.textContent = stylesheet;
    doc.head.appendChild(style);
  } catch (e) {
    console.error(e);
  }
}
