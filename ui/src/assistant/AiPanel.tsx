// A small chat with the configured provider, opened with a prepared request that the user sends
// only when they type something. Answers stream in as host events tagged with the request token.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { host, type AiMessage } from "../host/bridge";
import { backStack } from "../base/back";
import { useLayer } from "../widgets/useLayer";
import { deltaFor, on } from "../host/events";
import { t } from "../base/i18n";
import { useLang } from "../base/useLang";
import { aiErrorText, buildRequest, newRequestToken } from "./aiRules";

export interface AiPanelProps {
  title: string;
  seed: AiMessage[];
  system?: string;
  onApply?: (answer: string) => void;
  applyLabel?: string;
  onClose: () => void;
}

export function AiPanel({ title, seed, system, onApply, applyLabel, onClose }: AiPanelProps) {
  useLang();
  const [messages, setMessages] = useState<AiMessage[]>(seed);
  const [input, setInput] = useState("");
  const [streamed, setStreamed] = useState("");
  const [pending, setPending] = useState(false);
  const [error, setError] = useState("");
  // Refs, not state: events and answers arrive between renders and must see the current values.
  const token = useRef("");
  const busy = useRef(false);
  const alive = useRef(true);
  const close = useRef(onClose);
  close.current = onClose;
  // Its own back handler closes it; the layer moves the focus in and back.
  const layerBox = useRef<HTMLDivElement>(null);
  const layer = useLayer(layerBox, onClose, { noBack: true });
  const column = useRef<HTMLDivElement>(null);

  useEffect(() => {
    alive.current = true;
    const stop = on("ai-delta", (delta) => {
      if (!token.current) return;
      const piece = deltaFor(delta, token.current);
      if (piece) setStreamed((s) => s + piece);
    });
    return () => {
      alive.current = false;
      stop();
    };
  }, []);

  useEffect(() => {
    backStack.register("ai-chat", () => {
      close.current();
      return true;
    });
    return () => backStack.unregister("ai-chat");
  }, []);

  useLayoutEffect(() => {
    const el = column.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages.length, streamed]);

  const send = async () => {
    const text = input.trim();
    if (!text || busy.current) return;
    const request = buildRequest(system, messages, text);
    const tok = newRequestToken();
    token.current = tok;
    busy.current = true;
    setMessages((m) => [...m, { role: "user", content: text }]);
    setInput("");
    setStreamed("");
    setPending(true);
    setError("");
    try {
      const answer = await host.aiChat(request, tok, null);
      if (!alive.current || token.current !== tok) return;
      // Deltas that might still trail the answer must not rebuild the bubble it replaces.
      token.current = "";
      setMessages((m) => [...m, { role: "assistant", content: typeof answer?.text === "string" ? answer.text : "" }]);
      setStreamed("");
    } catch (e) {
      if (!alive.current || token.current !== tok) return;
      token.current = "";
      setError(aiErrorText(e));
    } finally {
      if (alive.current) {
        busy.current = false;
        setPending(false);
      }
    }
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    // Enter that confirms an input method's candidate is not a send.
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  };

  const last = messages[messages.length - 1];
  const answer = last?.role === "assistant" ? last.content : null;
  const copy = () => {
    try {
      navigator.clipboard.writeText(answer ?? "").catch(() => {});
    } catch {
      // No clipboard in this web view: nothing to copy to.
    }
  };

  return (
    <div ref={layerBox} className="ai-layer ai-panel" role="dialog" aria-modal="true" aria-label={title} onKeyDown={layer.onKeyDown}>
      <div className="ai-head">
        <button type="button" className="ai-back" aria-label={t("common.back")} onClick={onClose}>
          ‹
        </button>
        <h2 className="ai-head-title">{"🤖 " + title}</h2>
      </div>
      <div className="ai-column" ref={column}>
        {messages.map((m, i) => (
          <div key={i} className={m.role === "user" ? "ai-bubble ai-user" : "ai-bubble ai-other"}>
            {m.content}
          </div>
        ))}
        {streamed ? (
          <div className="ai-bubble ai-other ai-streamed">{streamed}</div>
        ) : (
          pending && <div className="ai-bubble ai-other ai-thinking">{t("ai.thinking")}</div>
        )}
        {error && <div className="ai-error">{error}</div>}
        {answer !== null && (
          <div className="ai-answer-actions">
            <button type="button" className="ai-small-btn" onClick={copy}>
              {t("ai.copy")}
            </button>
            {onApply && (
              <button
                type="button"
                className="ai-small-btn ai-apply"
                onClick={() => {
                  onApply(answer);
                  onClose();
                }}
              >
                {applyLabel ?? t("ai.useIt")}
              </button>
            )}
          </div>
        )}
      </div>
      <div className="ai-composer">
        <textarea
          className="ai-input ai-composer-input"
          rows={1}
          value={input}
          placeholder={t("ai.inputPh")}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={onKey}
        />
        <button type="button" className="ai-send" disabled={pending || !input.trim()} onClick={() => void send()}>
          {t("common.send")}
        </button>
      </div>
    </div>
  );
}
