// The whole stylesheet: the shared part here, then each area's part in the order of the table of
// areas. The script injects it at start so the page needs no separate CSS file.
import { AREAS } from "./areas";

// The page only ever runs in the desktop program's web view: system-ui is the desktop's own
// font, and every family named after it that a Linux desktop does not have cost a font lookup
// for each text style at start (about a tenth of a second in all); characters it lacks come
// from the system's fallback fonts.
export const stylesheet = `
@font-face{font-family:"Vorn Emoji";src:local("Noto Color Emoji"),local("NotoColorEmoji");unicode-range:U+A9,U+AE,U+203C,U+2049,U+2122,U+2139,U+2194-2199,U+21A9-21AA,U+231A-231B,U+2328,U+23CF,U+23E9-23F3,U+23F8-23FA,U+24C2,U+25AA-25AB,U+25B6,U+25C0,U+25FB-25FE,U+2600-2712,U+2714,U+2716-27BF,U+2934-2935,U+2B05-2B07,U+2B1B-2B1C,U+2B50,U+2B55,U+3030,U+303D,U+3297,U+3299,U+FE0F,U+200D,U+20E3,U+1F000-1FAFF,U+E0020-E007F}
:root{color-scheme:light;--bg:#f5f6f7;--panel:#fff;--panel2:#f7f8fa;--border:#e5e7eb;--text:#1f2328;--text2:#4b5563;--muted:#5f6672;--muted-bg:#6b7280;--brand:#0f766e;--brand-text:#0f766e;--brand-weak:#ccfbf1;--accent:#c2410c;--accent-text:#c2410c;--ok:#22c55e;--ok-text:#166534;--warn:#f59e0b;--hover:#eef0f3;--active:#e2e8f0;--bubble-in:#eef0f3;--chip:rgba(0,0,0,.06);--danger:#b91c1c;--danger-bg:#dc2626;--focus:#1d4ed8}
@media (prefers-color-scheme:dark){:root{color-scheme:dark;--bg:#101214;--panel:#1a1d21;--panel2:#15181b;--border:#2b3037;--text:#e6e8ea;--text2:#b4bcc6;--muted:#9aa2ac;--brand-text:#2dd4bf;--brand-weak:#042f2e;--accent-text:#fb923c;--ok-text:#4ade80;--hover:#23272d;--active:#2a2f36;--bubble-in:#262b31;--chip:rgba(255,255,255,.1);--danger:#f87171;--focus:#93c5fd}}
:focus-visible{outline:2px solid var(--focus)!important;outline-offset:2px}
input:focus-visible,textarea:focus-visible,select:focus-visible{outline-offset:0}
.conv-row:focus-visible,.forward-row:focus-visible,.search-hit:focus-visible,.contact-row:focus-visible,.me-row:focus-visible,.menu-item:focus-visible,.chat-body:focus-visible,.msg:focus-visible{outline-offset:-2px}
::placeholder{color:var(--muted);opacity:1}
.sr-only{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0);white-space:nowrap}
*{box-sizing:border-box;margin:0}
html,body,#root{height:100%}
body{font-family:"Vorn Emoji",system-ui,sans-serif;background:var(--bg);color:var(--text)}
.placeholder{height:100%;display:flex;align-items:center;justify-content:center;color:var(--muted)}
.boot-error{padding:40px;color:var(--danger);background:var(--panel);min-height:100%;white-space:pre-wrap;word-break:break-word}
button{font:inherit;color:inherit;background:none;border:0;cursor:pointer}
button:disabled{cursor:default;opacity:.6}
.input{border:1px solid var(--border);background:var(--panel);color:var(--text);border-radius:8px;padding:11px 12px;font-size:14px;outline:none;width:100%;min-width:0}
.input:focus{border-color:var(--brand)}
.login-wrap{height:100%;display:flex;align-items:center;justify-content:center;background:var(--bg);padding:16px}
.login-card{width:340px;max-width:100%;background:var(--panel);border-radius:14px;padding:36px 32px;display:flex;flex-direction:column;gap:12px;box-shadow:0 8px 30px rgba(0,0,0,.08)}
.login-logo{color:var(--brand-text);text-align:center;margin-bottom:8px;font-size:28px}
.login-build{text-align:center;font-size:11px;color:var(--muted);margin-bottom:4px}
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
.tab.active{color:var(--brand-text);font-weight:700}
.nav-rail .tab.active{background:var(--brand-weak)}
@media (prefers-color-scheme:dark){.nav-rail .tab.active{background:var(--active)}}
.tab-icon{position:relative;display:flex}
.tab-label{font-size:12px}
.nav-rail .tab-label{font-size:11px}
.tab-badge{position:absolute;top:-4px;left:16px;background:var(--danger-bg);color:#fff;font-size:10px;font-weight:700;border-radius:8px;padding:0 5px;line-height:16px;min-width:16px;text-align:center}
.side-panel{width:280px;flex-shrink:0;background:var(--panel2);border-right:1px solid var(--border);display:flex;flex-direction:column;min-height:0}
.shell.mobile .side-panel{width:100%;border-right:0;flex:1}
.shell.narrow .side-panel{width:auto;flex:1;border-right:0}
.side-head{position:relative;padding:14px 16px;border-bottom:1px solid var(--border);text-align:center}
.side-logo{color:var(--brand-text);font-size:18px;font-weight:700;margin:0}
.connecting-line{font-size:12px;line-height:20px;text-align:center;color:var(--text2);background:var(--panel);border-bottom:1px solid var(--border)}
.connecting-line::before{content:"";display:inline-block;width:6px;height:6px;border-radius:50%;background:var(--warn);margin-right:6px;vertical-align:middle}
.section-label{margin:0;font-weight:400}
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
.conv-badge{flex-shrink:0;background:var(--danger-bg);color:#fff;border-radius:10px;padding:1px 7px;font-size:11px}
.conv-badge.muted{background:var(--muted-bg)}
.section-label{font-size:12px;color:var(--muted);padding:8px 14px 4px}
.empty-line{text-align:center;color:var(--muted);font-size:13px;padding:30px 16px}
.menu-backdrop{position:fixed;inset:0;background:rgba(0,0,0,.25);z-index:20}
.menu-card{position:fixed;background:var(--panel);border-radius:10px;padding:5px;min-width:120px;box-shadow:0 6px 24px rgba(0,0,0,.18)}
.menu-item{display:block;width:100%;text-align:left;font-size:14px;padding:11px 14px;border-radius:6px;cursor:pointer;white-space:nowrap}
.menu-item:hover,.menu-item:focus{background:var(--hover)}
.menu-backdrop.stacked{z-index:40}
.sheet.stacked{z-index:41}
.menu-backdrop.clear{background:transparent;z-index:30}
.menu-item.danger{color:var(--danger)}
.image-overlay{position:fixed;inset:0;width:100%;background:rgba(0,0,0,.92);z-index:60;display:flex;align-items:center;justify-content:center;cursor:zoom-out}
.image-overlay img{max-width:96vw;max-height:96vh}
.sheet{position:fixed;left:50%;top:50%;transform:translate(-50%,-50%);width:min(360px,calc(100% - 32px));background:var(--panel);border-radius:14px;padding:20px;z-index:31;display:flex;flex-direction:column;gap:12px;box-shadow:0 10px 40px rgba(0,0,0,.25)}
.sheet-title{font-weight:700;font-size:16px}
.sheet-actions{display:flex;gap:10px;justify-content:flex-end}
.sheet-actions .btn-secondary,.sheet-actions .btn-primary,.sheet-actions .btn-danger{padding:9px 16px;font-size:14px}
.confirm-layer{position:relative;z-index:60}
.confirm-text{margin:0;font-size:15px;line-height:1.5;white-space:pre-line}
.confirm-sheet .btn-danger{background:var(--danger-bg);color:#fff}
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
.info-toast{background:rgba(0,0,0,.85);z-index:70;max-width:calc(100% - 32px);white-space:normal;text-align:center;animation:toast-fade 2.5s ease-in forwards}
@keyframes toast-fade{0%,75%{opacity:1}100%{opacity:0}}
@media (prefers-reduced-motion:reduce){.info-toast{animation:none}}
.loading-line{animation:none}
.boot-splash{height:100%;display:flex;align-items:center;justify-content:center;color:var(--brand-text);font-size:28px;font-weight:700}
@media (max-width:768px){.side-head,.conv-row{padding:10px 12px}.conv-row .avatar{width:46px!important;height:46px!important;min-width:46px!important}}
` + AREAS.map((row) => row.styles ?? "").join("");

export function injectStylesheet(doc: Document = document): void {
  try {
    const style = doc.createElement("style");
    style.textContent = stylesheet;
    doc.head.appendChild(style);
  } catch (e) {
    console.error(e);
  }
}
