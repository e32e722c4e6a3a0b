// The chat view's part of the stylesheet.
export const chatStyles = `
.chat-view{flex:1;min-height:0;display:flex;flex-direction:column;position:relative;background:var(--bg)}
.chat-view .chat-head{min-height:64px;padding:8px 12px;gap:8px;font-weight:400}
.chat-title-h{flex:1;min-width:0;font-size:inherit;font-weight:inherit;margin:0}
.chat-title-box{width:100%;min-width:0;display:flex;flex-direction:column;align-items:center;text-align:center;cursor:pointer;border-radius:8px;padding:2px 4px}
.chat-title{display:block;max-width:100%;font-weight:700;font-size:16px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.chat-hint{display:block;font-size:11px;color:var(--brand-text);margin-top:2px}
.chat-more{font-size:20px;color:var(--text2);width:32px}
.chat-view .chat-back{width:32px}
.chat-body{flex:1;min-height:0;overflow-y:auto;display:flex;flex-direction:column;gap:8px;padding:8px 16px 16px}
.load-more{font-size:11px;color:var(--muted);text-align:center}
.day-chip{align-self:center;font-size:11px;color:var(--text2);background:var(--chip);border-radius:8px;padding:3px 10px}
.sys-line{align-self:center;font-size:12px;color:var(--muted)}
.msg{display:flex;align-items:flex-start;gap:8px;border-radius:14px}
.msg.own{justify-content:flex-end}
.msg.own .tick{align-self:flex-end;font-size:11px;color:var(--muted)}
.msg.highlight{animation:msg-glow 2s ease-out}
@keyframes msg-glow{from{box-shadow:0 0 0 3px rgba(255,191,0,.65)}to{box-shadow:0 0 0 3px rgba(255,191,0,0)}}
.msg-avatar{padding:0;flex-shrink:0;border-radius:50%}
.msg-col{display:flex;flex-direction:column;gap:3px;min-width:0;max-width:min(58%,480px)}
.msg-sender{font-size:11px;color:var(--muted)}
.bubble{max-width:min(58%,480px);border-radius:12px;padding:9px 13px;font-size:14px;line-height:1.5;overflow-wrap:anywhere;word-break:break-word;background:var(--bubble-in);color:var(--text)}
.msg-col .bubble{max-width:100%}
.msg.own .bubble{background:var(--brand);color:#fff}
.msg-text{white-space:pre-wrap}
.bubble-time{font-size:10px;color:var(--text2);text-align:right;margin-top:3px}
.msg.own .bubble-time{color:#fff}
.emoji-big{font-size:40px;line-height:1.2}
.quote{display:flex;flex-direction:column;gap:1px;font-size:12px;border-left:3px solid currentColor;padding:2px 8px;margin-bottom:6px;max-width:200px}
.quote b{font-size:11px}
.quote span{white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.msg-image-btn{display:block;padding:0;border-radius:8px}
.msg-image{display:block;max-width:220px;max-height:280px;border-radius:8px;cursor:zoom-in}
.msg-voice,.msg-location,.msg-file{color:inherit;text-align:left;display:flex;gap:8px;align-items:center;padding:0}
.msg-voice{min-width:70px}
.msg-location{flex-direction:column;align-items:flex-start;gap:2px}
.msg-location small,.msg-file small{font-size:11px}
.file-icon{font-size:24px}
.file-text{display:flex;flex-direction:column;min-width:0}
.file-text b{overflow-wrap:break-word;word-break:normal;hyphens:manual}
.msg-chain{min-width:min(200px,100%);max-width:280px}
.chain-topic{font-weight:700;margin-bottom:4px}
.msg-chain ol{padding-left:20px;margin:4px 0}
.chain-add{font-size:13px;color:inherit;background:var(--chip);border-radius:8px;padding:4px 10px;margin-top:4px}
.msg-poll{font-weight:700}
.drawer{position:fixed;left:0;right:0;bottom:0;max-height:50vh;overflow-y:auto;background:var(--panel);border-radius:16px 16px 0 0;z-index:31;padding:8px 0 12px}
.drawer-title{font-weight:700;text-align:center;padding:10px}
.forward-row{display:flex;align-items:center;gap:10px;padding:10px 16px;cursor:pointer}
.forward-row:hover{background:var(--hover)}
.forward-name{flex:1;min-width:0;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.forward-send{font-size:13px;color:var(--brand-text)}
.chat-search{position:fixed;inset:0;background:var(--bg);z-index:35;display:flex;flex-direction:column}
.chat-search .search-bar{display:flex;align-items:center;gap:8px;padding:10px 12px;background:var(--panel);border-bottom:1px solid var(--border)}
.chat-search .search-input{background:var(--panel2);border:1px solid var(--border)}
.searching{color:var(--muted)}
.kind-row{display:flex;gap:8px;padding:10px 12px;flex-wrap:wrap}
.search-results{flex:1;overflow-y:auto}
.search-hit{padding:10px 16px;border-bottom:1px solid var(--border);cursor:pointer;background:var(--panel)}
.search-hit:hover{background:var(--hover)}
.hit-top{display:flex;gap:8px;font-size:12px;color:var(--muted)}
.hit-top b{color:var(--text2)}
.hit-line{font-size:14px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;margin-top:3px}
.composer-wrap{flex-shrink:0}
.busy-bar{text-align:center;font-size:12px;background:var(--panel2);padding:5px;color:var(--text2)}
.reply-bar{display:flex;align-items:center;gap:8px;padding:6px 12px;background:var(--panel2);border-left:3px solid var(--brand);font-size:12px}
.reply-text{flex:1;min-width:0;display:flex;gap:6px}
.reply-text span{overflow:hidden;text-overflow:ellipsis;white-space:nowrap;color:var(--text2)}
.reply-clear{color:var(--muted)}
.emoji-panel{max-height:176px;overflow-y:auto;display:grid;grid-template-columns:repeat(auto-fill,minmax(36px,1fr));padding:8px 12px;background:var(--panel);border-top:1px solid var(--border)}
.emoji-panel button{font-size:22px;padding:4px 0}
.plus-panel{display:grid;grid-template-columns:repeat(4,1fr);gap:12px;padding:14px 12px;background:var(--panel);border-top:1px solid var(--border)}
.plus-item{display:flex;flex-direction:column;align-items:center;gap:6px;font-size:12px;color:var(--text2)}
.plus-icon{font-size:24px;width:52px;height:52px;border-radius:12px;background:var(--panel2);border:1px solid var(--border);display:flex;align-items:center;justify-content:center}
.plus-item.on{color:var(--danger)}
.plus-item.on .plus-icon{border-color:var(--danger);background:rgba(239,68,68,.12)}
.composer{display:flex;align-items:flex-end;gap:8px;padding:10px 12px;border-top:1px solid var(--border);background:var(--panel)}
.composer-input:placeholder-shown{white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.composer-input::placeholder{white-space:nowrap;text-overflow:ellipsis}
.composer-input{flex:1;min-width:0;resize:none;border:1px solid var(--border);background:var(--panel2);color:var(--text);border-radius:10px;padding:8px 10px;font:inherit;font-size:14px;line-height:20px;max-height:110px;outline:none}
.composer-input:focus{border-color:var(--brand)}
.composer-input.expanded{height:min(40vh,45dvh)!important;max-height:none}
.composer-icon{font-size:20px;width:34px;height:36px;flex-shrink:0}
.plus-toggle{font-size:22px;color:var(--text2)}
.mic{font-size:18px;width:36px;height:36px;border-radius:50%;flex-shrink:0}
.mic.recording{background:var(--danger-bg);animation:mic-pulse 1.2s infinite}
@keyframes mic-pulse{0%,100%{box-shadow:0 0 0 0 rgba(239,68,68,.6)}50%{box-shadow:0 0 0 8px rgba(239,68,68,0)}}
.send-btn{background:var(--accent);color:#fff;border-radius:10px;padding:8px 14px;height:36px;flex-shrink:0}
.send-btn:disabled{opacity:.5}
`;
