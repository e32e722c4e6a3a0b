// The profile area's part of the stylesheet: the profile page's avatar, the QR card, the scanner
// and the join sheet.
export const profileStyles = `
.profile-avatar{position:relative;display:flex}
.profile-avatar .avatar{font-size:24px}
.profile-avatar-edit{position:absolute;right:-4px;bottom:-4px;font-size:13px;background:var(--panel);border-radius:50%;width:22px;height:22px;display:flex;align-items:center;justify-content:center;box-shadow:0 1px 4px rgba(0,0,0,.2)}
.hidden-input{display:none}
.choice-row{display:flex;justify-content:space-between;align-items:center;width:100%;padding:11px 14px;border-radius:8px;background:var(--panel2);border:1px solid var(--border);font-size:15px;color:var(--text)}
.choice-row:hover:not(:disabled){background:var(--hover)}
.choice-row.active{border-color:var(--brand);color:var(--brand-text);font-weight:700}
.phone-number{font-size:20px;font-weight:700;letter-spacing:.5px;text-align:center;padding:6px 0}
.phone-sheet .tip-line{padding:0;text-align:center}
.qr-card{align-items:center;text-align:center}
.qr-name{font-size:18px;font-weight:700;word-break:break-word}
.qr-box{width:240px;height:240px;display:flex;align-items:center;justify-content:center;background:#fff;border-radius:10px;overflow:hidden}
.qr-box .search-error{padding:12px}
.qr-wait{color:#6b7280;font-size:20px}
.qr-line{font-size:13px;color:var(--text2);word-break:break-all}
.qr-card .sheet-actions{justify-content:center}
.scanner{position:fixed;inset:0;z-index:30;display:flex;flex-direction:column;background:var(--bg);color:var(--text);outline:none}
.scanner-body{flex:1;min-height:0;overflow-y:auto;display:flex;flex-direction:column;align-items:center;gap:14px;padding:20px 16px}
.scanner-view{position:relative;width:min(420px,100%);aspect-ratio:1;background:#000;border-radius:14px;overflow:hidden}
.scanner-view.off{display:none}
.scanner-view video{width:100%;height:100%;object-fit:cover;display:block}
.scanner-frame{position:absolute;inset:18%;border:3px solid rgba(255,255,255,.85);border-radius:12px;box-shadow:0 0 0 999px rgba(0,0,0,.28)}
.scanner-disc{width:88px;height:88px;border-radius:50%;background:var(--brand-weak);color:var(--brand-text);display:flex;align-items:center;justify-content:center;margin-top:24px}
.scanner-disc svg{width:40px;height:40px}
.scanner-hint{color:var(--text2);font-size:14px;text-align:center;max-width:420px}
.scanner-manual{display:flex;gap:8px;width:min(420px,100%)}
.scanner-manual .input{font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;letter-spacing:.5px}
.scanner-manual .btn-primary{flex-shrink:0;padding:0 18px;font-size:14px;min-width:84px}
.scanner-error{color:var(--danger);font-size:13px;text-align:center;max-width:420px;word-break:break-word}
.join-sheet .sheet-title{text-align:center}
.join-sheet .sheet-actions{justify-content:center}
.group-card{display:flex;flex-direction:column;align-items:center;gap:6px;text-align:center;padding:4px 0}
.group-card .avatar{font-size:30px}
.group-card-name{font-size:18px;font-weight:700;word-break:break-word}
.group-card-line{font-size:13px;color:var(--text2)}
`;
