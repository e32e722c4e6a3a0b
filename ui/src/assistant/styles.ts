// The assistant's layers; appended to the injected stylesheet, so only its CSS variables are used
// and both colour schemes follow from them.
export const assistantStyles = `
.ai-layer{position:fixed;inset:0;z-index:30;display:flex;flex-direction:column;background:var(--bg);color:var(--text)}
.ai-sheet{z-index:31}
.ai-head{display:flex;align-items:center;gap:8px;padding:14px 16px;border-bottom:1px solid var(--border);background:var(--panel);font-weight:700;flex-shrink:0}
.ai-back{font-size:22px;line-height:1;color:var(--text2);padding:0 6px 0 0}
.ai-head-title{font-size:inherit;flex:1;min-width:0;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.ai-form{flex:1;min-height:0;overflow-y:auto;display:flex;flex-direction:column;gap:12px;padding:16px;width:100%;max-width:560px;margin:0 auto}
.ai-field{display:flex;flex-direction:column;gap:6px}
.ai-label{font-size:13px;color:var(--text2)}
.ai-input{border:1px solid var(--border);background:var(--panel);color:var(--text);border-radius:8px;padding:10px 12px;font:inherit;font-size:14px;outline:none;width:100%;min-width:0}
.ai-input:focus{border-color:var(--brand)}
.ai-input::placeholder{color:var(--muted)}
select.ai-input{appearance:auto}
.ai-hints{display:flex;flex-direction:column;gap:4px;font-size:12px}
.ai-link{color:var(--brand-text);text-decoration:none;align-self:flex-start;font-size:13px}
.ai-link:hover{text-decoration:underline}
.ai-hint{color:var(--text2)}
.ai-hint-warn{color:var(--accent)}
.ai-key-row{display:flex;align-items:center;gap:8px;font-size:13px;color:var(--ok-text)}
.ai-key-row span{flex:1}
.ai-model-row{display:flex;gap:8px}
.ai-model-row .ai-input{flex:1}
.ai-small-btn{flex-shrink:0;padding:6px 12px;border-radius:8px;background:var(--panel2);border:1px solid var(--border);color:var(--text);font-size:13px;white-space:nowrap}
.ai-privacy{font-size:12px;color:var(--text2);background:var(--panel2);border:1px solid var(--border);border-radius:8px;padding:10px 12px;line-height:1.5}
.ai-error{font-size:13px;color:var(--danger);background:rgba(239,68,68,.12);border-radius:8px;padding:10px 12px;white-space:pre-wrap;word-break:break-word}
.ai-success{font-size:13px;color:var(--ok-text);background:rgba(34,197,94,.12);border-radius:8px;padding:10px 12px;white-space:pre-wrap;word-break:break-word}
.ai-buttons{display:flex;gap:8px;justify-content:flex-end;padding-bottom:8px}
.ai-btn{padding:10px 16px;border-radius:8px;background:var(--panel);border:1px solid var(--border);color:var(--text);font-size:14px}
.ai-btn-primary{background:var(--brand);border-color:var(--brand);color:#fff}
.ai-column{flex:1;min-height:0;overflow-y:auto;display:flex;flex-direction:column;gap:8px;padding:12px 16px}
.ai-bubble{max-width:88%;font-size:14px;line-height:1.65;white-space:pre-wrap;word-break:break-word;padding:8px 12px;border-radius:12px}
.ai-user{align-self:flex-end;background:var(--brand);color:#fff}
.ai-other{align-self:flex-start;background:var(--panel);color:var(--text);border:1px solid var(--border)}
.ai-thinking{color:var(--muted)}
.ai-answer-actions{display:flex;gap:8px;align-self:flex-start}
.ai-apply{color:var(--brand-text);border-color:var(--brand)}
.ai-composer{display:flex;align-items:flex-end;gap:8px;padding:10px 12px;border-top:1px solid var(--border);background:var(--panel);flex-shrink:0}
.ai-composer-input{flex:1;resize:none;max-height:110px;line-height:1.4}
.ai-send{flex-shrink:0;background:var(--accent);color:#fff;border-radius:10px;padding:9px 16px;font-size:14px}
.ai-send:disabled{opacity:.5}
.ai-me-btn{background:var(--panel);color:var(--text);border-radius:10px;padding:12px 14px;font-size:15px;text-align:left}
.ai-me-btn:hover{background:var(--hover)}
`;
