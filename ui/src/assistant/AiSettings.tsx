// The provider settings: endpoint, key and model live in the host; the key never comes back, the
// sheet only learns whether one is stored.
import { useEffect, useRef, useState } from "react";
import { host, type AiConfigInput } from "../host/bridge";
import { backStack } from "../base/back";
import { useLayer } from "../widgets/useLayer";
import { currentLang, t } from "../base/i18n";
import { useLang } from "../base/useLang";
import {
  OPENAI_DEFAULT_BASE,
  TEST_REPLY_CHARS,
  aiErrorText,
  endpointAfterChoice,
  findProvider,
  firstChars,
  groupedProviders,
  providerHints,
  readPublicConfig,
  type PublicAiConfig,
} from "./aiRules";
import { providerName } from "./providers";

type Action = "save" | "clear" | "models" | "test";

export function AiSettingsSheet({ onClose }: { onClose: () => void }) {
  useLang();
  const [cfg, setCfg] = useState<PublicAiConfig | null>(null);
  const [provider, setProvider] = useState("custom");
  const [endpoint, setEndpoint] = useState("");
  const [model, setModel] = useState("");
  const [key, setKey] = useState("");
  const [models, setModels] = useState<string[]>([]);
  const [running, setRunning] = useState<Action | null>(null);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const runningRef = useRef<Action | null>(null);
  const close = useRef(onClose);
  close.current = onClose;
  // Its own back handler closes it; the layer moves the focus in and back.
  const layerBox = useRef<HTMLDivElement>(null);
  const layer = useLayer(layerBox, onClose, { noBack: true });

  useEffect(() => {
    let live = true;
    host.aiConfigGet().then(
      (raw) => {
        if (!live) return;
        const c = readPublicConfig(raw);
        setCfg(c);
        setProvider(c.provider || "custom");
        setEndpoint(c.base_url);
        setModel(c.model);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    backStack.register("ai-sheet", () => {
      close.current();
      return true;
    });
    return () => backStack.unregister("ai-sheet");
  }, []);

  // One action at a time; each starts with a clean message area and reports one outcome.
  const run = async (action: Action, work: () => Promise<string>) => {
    if (runningRef.current) return;
    runningRef.current = action;
    setRunning(action);
    setError("");
    setSuccess("");
    try {
      setSuccess(await work());
    } catch (e) {
      setError(aiErrorText(e));
    } finally {
      runningRef.current = null;
      setRunning(null);
    }
  };

  const save = () =>
    run("save", async () => {
      const input: AiConfigInput = { provider, base_url: endpoint, model };
      const typed = key.trim();
      if (typed) input.api_key = typed;
      setCfg(readPublicConfig(await host.aiConfigSet(input)));
      setKey("");
      return t("ai.saved");
    });

  const removeKey = () =>
    run("clear", async () => {
      setCfg(readPublicConfig(await host.aiConfigSet({ api_key: "" })));
      return t("ai.keyCleared");
    });

  const fetchModels = () =>
    run("models", async () => {
      const raw = await host.aiModels();
      const ids = Array.isArray(raw) ? raw.filter((x): x is string => typeof x === "string" && x !== "") : [];
      setModels(ids);
      if (ids.length > 0) setModel((m) => (m.trim() === "" ? ids[0] : m));
      return t("ai.modelsFetched");
    });

  const test = () =>
    run("test", async () => {
      const answer = await host.aiTest();
      const text = typeof answer?.text === "string" ? answer.text : "";
      return t("ai.testOk") + " " + firstChars(text, TEST_REPLY_CHARS);
    });

  const choose = (id: string) => {
    setProvider(id);
    setEndpoint((current) => endpointAfterChoice(id, current));
    setError("");
  };

  const hints = providerHints(provider);
  const known = findProvider(provider) !== undefined;
  const disabled = running !== null;
  const hasKey = cfg?.has_key === true;

  return (
    <div ref={layerBox} className="ai-layer ai-sheet" role="dialog" aria-modal="true" aria-label={t("ai.title")} onKeyDown={layer.onKeyDown}>
      <div className="ai-head">
        <button type="button" className="ai-back" aria-label={t("common.back")} onClick={onClose}>
          ‹
        </button>
        <h2 className="ai-head-title">{"🤖 " + t("ai.title")}</h2>
      </div>
      <div className="ai-form">
        <label className="ai-field">
          <span className="ai-label">{t("ai.provider")}</span>
          <select className="ai-input" value={provider} onChange={(e) => choose(e.target.value)}>
            {!known && <option value={provider}>{provider}</option>}
            {groupedProviders().map((g) => (
              <optgroup key={g.group} label={t(g.label)}>
                {g.providers.map((p) => (
                  <option key={p.id} value={p.id}>
                    {providerName(p, currentLang())}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        </label>
        {(hints.keyPage || hints.noList || hints.aggregate || hints.mainland) && (
          <div className="ai-hints">
            {hints.keyPage && (
              <a className="ai-link" href={hints.keyPage} target="_blank" rel="noopener noreferrer">
                {t("ai.applyKey") + " ↗"}
              </a>
            )}
            {hints.noList && <div className="ai-hint">{t("ai.noListHint")}</div>}
            {hints.aggregate && <div className="ai-hint">{t("ai.aggregateHint")}</div>}
            {hints.mainland && <div className="ai-hint ai-hint-warn">{t("ai.mainlandHint")}</div>}
          </div>
        )}
        <label className="ai-field">
          <span className="ai-label">{t("ai.baseUrl")}</span>
          <input
            className="ai-input"
            value={endpoint}
            placeholder={OPENAI_DEFAULT_BASE}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => setEndpoint(e.target.value)}
          />
        </label>
        <label className="ai-field">
          <span className="ai-label">{t("ai.apiKey")}</span>
          <input
            className="ai-input"
            type="password"
            value={key}
            placeholder={hasKey ? t("ai.keySavedHint") : t("ai.apiKeyPh")}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setKey(e.target.value)}
          />
        </label>
        {hasKey && (
          <div className="ai-key-row">
            <span>{t("ai.keyPresent")}</span>
            <button type="button" className="ai-small-btn" disabled={disabled} onClick={() => void removeKey()}>
              {t("ai.keyClear")}
            </button>
          </div>
        )}
        <div className="ai-field">
          <span className="ai-label">{t("ai.model")}</span>
          <div className="ai-model-row">
            <input
              className="ai-input"
              list="ai-model-ids"
              value={model}
              placeholder={t("ai.modelPh")}
              spellCheck={false}
              autoComplete="off"
              aria-label={t("ai.model")}
              onChange={(e) => setModel(e.target.value)}
            />
            <button type="button" className="ai-small-btn" disabled={disabled} onClick={() => void fetchModels()}>
              {running === "models" ? t("ai.loading") : t("ai.fetchModels")}
            </button>
          </div>
          <datalist id="ai-model-ids">
            {models.map((id) => (
              <option key={id} value={id} />
            ))}
          </datalist>
        </div>
        <div className="ai-privacy">{"🔒 " + t("ai.privacy")}</div>
        {error && <div className="ai-error">{error}</div>}
        {success && <div className="ai-success">{success}</div>}
        <div className="ai-buttons">
          <button type="button" className="ai-btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="ai-btn" disabled={disabled} onClick={() => void test()}>
            {running === "test" ? t("ai.testing") : t("ai.test")}
          </button>
          <button type="button" className="ai-btn ai-btn-primary" disabled={disabled} onClick={() => void save()}>
            {running === "save" ? t("ai.saving") : t("ai.save")}
          </button>
        </div>
      </div>
    </div>
  );
}
