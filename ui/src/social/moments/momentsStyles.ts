// The moments area's part of the stylesheet: the cover and its header, the cards and picture
// grids, the comment drawer and the composer.
export const momentsStyles = `
.moments{position:relative;min-height:0}
.moments-bar{position:absolute;top:0;left:0;right:0;z-index:5}
.moments-bar .page-header{background:rgba(19,78,74,.88);border-bottom-color:transparent;color:#fff;transition:background .2s,color .2s}
.moments-bar:not(.solid) .page-title{text-shadow:0 1px 3px rgba(0,0,0,.35)}
.moments-bar:not(.solid) .page-back{color:#fff}
.moments-bar:not(.solid) .page-back:hover{background:rgba(255,255,255,.15)}
.moments-bar:not(.solid) .chip{background:rgba(0,0,0,.28);color:#fff}
.moments-bar:not(.solid) .chip.active{background:#fff;color:var(--brand-text)}
.moments-bar.solid .page-header{background:var(--panel);border-bottom-color:var(--border);color:var(--text)}
.moments-plus{font-size:20px;line-height:1;padding:3px 9px;border-radius:6px;color:inherit}
.moments-plus:hover{background:var(--chip)}
.moments-list{flex:1;min-height:0;overflow-y:auto}
.moments-cover{height:220px;margin-bottom:44px;background:linear-gradient(150deg,#134e4a 0%,#0f766e 55%,#2dd4bf 100%)}
.cover-inner{height:100%;max-width:680px;margin:0 auto;display:flex;align-items:flex-end;justify-content:flex-end;gap:14px;padding:0 28px}
.moments-cover .avatar{transform:translateY(32px);border:3px solid var(--bg);box-sizing:content-box;font-size:26px;box-shadow:0 2px 10px rgba(0,0,0,.15)}
.cover-inner .cover-name{color:#fff;font-size:18px;font-weight:700;margin-bottom:12px;text-shadow:0 1px 3px rgba(0,0,0,.4);white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.moments-cards{max-width:680px;margin:0 auto;padding:0 12px 28px;display:flex;flex-direction:column;gap:10px}
.moment-card{display:flex;gap:12px;padding:14px 16px;background:var(--panel);border-radius:12px;border:1px solid var(--border)}
.moment-avatar{padding:0;border-radius:50%;align-self:flex-start}
.moment-main{flex:1;min-width:0;display:flex;flex-direction:column;align-items:flex-start;gap:7px}
.moment-name{color:var(--brand-text);font-weight:700;font-size:15px;padding:0;text-align:left;word-break:break-word}
button.moment-name:hover{text-decoration:underline}
.moment-text{padding:0;width:100%;text-align:left;font-size:15px;line-height:1.5;white-space:pre-wrap;word-break:break-word;color:var(--text)}
.moment-grid{display:grid;gap:4px;width:100%}
.moment-grid.cols-1{grid-template-columns:1fr;max-width:280px}
.moment-grid.cols-2{grid-template-columns:repeat(2,1fr);max-width:232px}
.moment-grid.cols-3{grid-template-columns:repeat(3,1fr);max-width:312px}
.moment-img{padding:0;aspect-ratio:1;overflow:hidden;border-radius:6px;background:var(--chip);cursor:zoom-in}
.moment-img img{width:100%;height:100%;object-fit:cover;display:block}
.moment-grid.cols-1 .moment-img{aspect-ratio:auto;justify-self:start;max-width:100%}
.moment-grid.cols-1 .moment-img img{width:auto;height:auto;max-width:100%;max-height:280px;min-width:120px;min-height:90px}
.moment-meta{display:flex;align-items:center;gap:8px;width:100%;margin-top:2px}
.moment-time{flex:1;font-size:12px;color:var(--muted)}
.moment-actions{display:flex;gap:6px}
.moment-actions button{font-size:13px;color:var(--text2);padding:3px 10px;border-radius:12px;background:var(--chip)}
.moment-actions button:hover{background:var(--hover)}
.moment-actions .moment-like.on{color:var(--danger)}
.moment-actions .moment-del{background:none;color:var(--danger)}
.moments-more{display:block;margin:4px auto 0;padding:8px 20px;border-radius:16px;font-size:13px;color:var(--text2);background:var(--panel);border:1px solid var(--border)}
.moments-busy{position:fixed;left:50%;bottom:86px;transform:translateX(-50%);background:rgba(0,0,0,.78);color:#fff;font-size:13px;padding:8px 16px;border-radius:999px;z-index:45;white-space:nowrap}
.sheet.moment-drawer{top:auto;bottom:0;transform:translateX(-50%);width:min(560px,100%);max-height:82vh;border-radius:16px 16px 0 0;padding:18px 16px calc(14px + env(safe-area-inset-bottom));gap:10px}
.drawer-detail{display:flex;flex-direction:column;align-items:flex-start;gap:8px;padding-bottom:12px;border-bottom:1px solid var(--border);overflow-y:auto;max-height:45vh;flex-shrink:0}
.drawer-text{white-space:pre-wrap;word-break:break-word;font-size:15px;line-height:1.5}
.drawer-head{font-size:14px;font-weight:700;color:var(--text2)}
.drawer-comments{list-style:none;padding:0;margin:0;overflow-y:auto;flex:1;min-height:44px;display:flex;flex-direction:column;gap:2px}
.drawer-empty{color:var(--muted);font-size:13px;text-align:center;padding:14px 0}
.comment-row{display:flex;align-items:flex-start;gap:4px}
.comment-body{flex:1;min-width:0;text-align:left;padding:6px 8px;border-radius:8px;font-size:14px;line-height:1.45;word-break:break-word;color:var(--text)}
.comment-body:hover{background:var(--hover)}
.comment-row.target .comment-body{background:var(--brand-weak)}
.comment-name{color:var(--brand-text);font-weight:600}
.comment-del{flex-shrink:0;font-size:12px;color:var(--danger);padding:7px 6px;border-radius:6px}
.comment-del:hover{background:var(--hover)}
.reply-line{display:flex;align-items:center;justify-content:space-between;gap:8px;font-size:12px;color:var(--text2);background:var(--panel2);border-radius:6px;padding:5px 10px}
.reply-line button{color:var(--text2);font-size:12px;padding:2px 4px}
.drawer-input{display:flex;gap:8px}
.drawer-input .input{padding:9px 12px}
.drawer-input .btn-small{padding:0 16px}
.sheet.moment-composer{width:min(440px,calc(100% - 32px))}
.composer-text{resize:vertical;font:inherit;font-size:14px;line-height:1.5}
.composer-grid{display:grid;grid-template-columns:repeat(3,1fr);gap:6px}
.composer-tile{position:relative;aspect-ratio:1;border-radius:8px;overflow:hidden;background:var(--chip)}
.composer-tile img{width:100%;height:100%;object-fit:cover;display:block}
.composer-tile.add{display:flex;align-items:center;justify-content:center;font-size:26px;color:var(--text2);border:1.5px dashed var(--border);background:var(--panel2)}
.composer-tile.add:hover:not(:disabled){background:var(--hover)}
@media (prefers-color-scheme:dark){.moment-name,.comment-name{color:#2dd4bf}}
.tile-remove{position:absolute;top:4px;right:4px;width:22px;height:22px;border-radius:50%;background:rgba(0,0,0,.6);color:#fff;font-size:11px;display:flex;align-items:center;justify-content:center}
.moments-failure .btn-secondary{margin-top:10px}
`;
