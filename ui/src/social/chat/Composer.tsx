// The bar at the bottom of the chat: microphone, text area, emoji, expand, polish and send or
// the attachment toggle, with the busy bar, reply bar, emoji panel and attachment panel above.
import { useEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import type { LocalMessage } from "../../host/bridge";
import { EMOJI, FILE_ACCEPT, messagePreview } from "./chatRules";
import { t } from "../../base/i18n";

export type PickKind = "album" | "camera" | "file";

export interface ComposerState {
  text: string;
  sending: boolean;
  emojiOpen: boolean;
  plusOpen: boolean;
  expanded: boolean;
  burn: boolean;
  recording: boolean;
  busy: string;
  reply: LocalMessage | null;
}

export interface ComposerProps {
  state: ComposerState;
  replyName: string;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  onText: (text: string) => void;
  onSend: () => void;
  onMic: () => void;
  onToggleEmoji: () => void;
  onTogglePlus: () => void;
  onToggleExpanded: () => void;
  onPolish: () => void;
  onClearReply: () => void;
  onPick: (kind: PickKind, file: File) => void;
  onLocation: () => void;
  onChain: () => void;
  onToggleBurn: () => void;
}

const MAX_ROWS_PX = 110;

export function Composer(p: ComposerProps) {
  const { state } = p;
  const trimmed = state.text.trim();
  const pickers = {
    album: useRef<HTMLInputElement>(null),
    camera: useRef<HTMLInputElement>(null),
    file: useRef<HTMLInputElement>(null),
  };

  // The text area grows with its content up to 110 pixels, unless the composer is expanded.
  useEffect(() => {
    const el = p.inputRef.current;
    if (!el || state.expanded) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, MAX_ROWS_PX)}px`;
  }, [state.text, state.expanded, p.inputRef]);

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      p.onSend();
    }
  };

  const picked = (kind: PickKind) => (e: React.ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (file) p.onPick(kind, file);
  };

  const plusItems: { icon: string; label: string; act: () => void; on?: boolean }[] = [
    { icon: "🖼️", label: t("plus.album"), act: () => pickers.album.current?.click() },
    { icon: "📷", label: t("plus.camera"), act: () => pickers.camera.current?.click() },
    { icon: "📎", label: t("plus.file"), act: () => pickers.file.current?.click() },
    { icon: "📍", label: t("plus.location"), act: p.onLocation },
    { icon: "📜", label: t("plus.chain"), act: p.onChain },
    { icon: "🔥", label: t("plus.burn"), act: p.onToggleBurn, on: state.burn },
  ];

  return (
    <div className="composer-wrap">
      {state.busy && <div className="busy-bar">{state.busy}</div>}
      {state.reply && (
        <div className="reply-bar">
          <div className="reply-text">
            <b>{p.replyName}</b>
            <span>{messagePreview(state.reply)}</span>
          </div>
          <button type="button" className="reply-clear" aria-label={t("ui.cancelReply")} onClick={p.onClearReply}>
            ✕
          </button>
        </div>
      )}
      {state.emojiOpen && (
        <div className="emoji-panel" role="group" aria-label={t("ui.emoji")}>
          {EMOJI.map((e) => (
            <button key={e} type="button" aria-label={e} onClick={() => p.onText(state.text + e)}>
              {e}
            </button>
          ))}
        </div>
      )}
      {state.plusOpen && (
        <div className="plus-panel" role="group" aria-label={t("ui.attach")}>
          {plusItems.map((it) => (
            <button
              key={it.icon}
              type="button"
              className={`plus-item${it.on ? " on" : ""}`}
              aria-pressed={it.on === undefined ? undefined : it.on}
              onClick={it.act}
            >
              <span className="plus-icon" aria-hidden="true">
                {it.icon}
              </span>
              <span className="plus-label">{it.label}</span>
            </button>
          ))}
        </div>
      )}
      <input ref={pickers.album} data-pick="album" type="file" accept="image/*" hidden onChange={picked("album")} />
      <input
        ref={pickers.camera}
        data-pick="camera"
        type="file"
        accept="image/*"
        capture="environment"
        hidden
        onChange={picked("camera")}
      />
      <input ref={pickers.file} data-pick="file" type="file" accept={FILE_ACCEPT} hidden onChange={picked("file")} />
      <div className="composer">
        <button
          type="button"
          className={`mic${state.recording ? " recording" : ""}`}
          aria-label={t("ui.voice")}
          aria-pressed={state.recording}
          onClick={p.onMic}
        >
          🎤
        </button>
        <textarea
          ref={p.inputRef}
          className={`composer-input${state.expanded ? " expanded" : ""}`}
          rows={1}
          value={state.text}
          disabled={state.recording}
          placeholder={state.recording ? t("chat.recording") : t("chat.inputPh")}
          aria-label={t("ui.messageInput")}
          onChange={(e) => p.onText(e.target.value)}
          onKeyDown={onKey}
        />
        <button type="button" className="composer-icon" aria-label={t("ui.emoji")} aria-expanded={state.emojiOpen} onClick={p.onToggleEmoji}>
          😊
        </button>
        <button type="button" className="composer-icon" aria-label={t("ui.expand")} aria-pressed={state.expanded} onClick={p.onToggleExpanded}>
          ⤢
        </button>
        {trimmed && (
          <button type="button" className="composer-icon" aria-label={t("ai.polish")} onClick={p.onPolish}>
            ✨
          </button>
        )}
        {trimmed ? (
          <button type="button" className="send-btn" disabled={state.sending} onClick={p.onSend}>
            {t("chat.send")}
          </button>
        ) : (
          <button
            type="button"
            className="composer-icon plus-toggle"
            aria-label={t("ui.attach")}
            aria-expanded={state.plusOpen}
            onClick={p.onTogglePlus}
          >
            ＋
          </button>
        )}
      </div>
    </div>
  );
}
