// The chat view's five assistant actions: each checks the configuration, prepares its request
// and opens the panel; an unconfigured assistant opens the settings sheet instead.
import { lazy, Suspense, useMemo, useRef, useState, type ReactNode } from "react";
import { host, type AiMessage, type LocalMessage } from "../host/bridge";
import { t, type TKey } from "../base/i18n";
import {
  CONV_SUMMARY_COUNT,
  GROUP_NOTICE_KEY,
  isConfigured,
  quoteText,
  readPublicConfig,
  seedFor,
  summaryCount,
  transcript,
} from "./aiRules";
import { askConfirm } from "../widgets/Confirm";

// The panel and the settings sheet load on first use; the chat view needs only these actions.
const AiPanel = lazy(() => import("./AiPanel").then((m) => ({ default: m.AiPanel })));
const AiSettingsSheet = lazy(() => import("./AiSettings").then((m) => ({ default: m.AiSettingsSheet })));

export interface AiChatContext {
  isGroup: boolean;
  messages: LocalMessage[];
  senderName: (m: LocalMessage) => string;
  unread: number;
  composerText: string;
  applyComposerText: (text: string) => void;
}

export interface AiActions {
  summarizeUnread(): void;
  summarizeConv(): void;
  explain(m: LocalMessage): void;
  translate(m: LocalMessage): void;
  polish(): void;
  layers: ReactNode;
}

interface PanelSpec {
  id: number;
  titleKey: TKey;
  seed: AiMessage[];
  apply?: (answer: string) => void;
}

async function configured(): Promise<boolean> {
  try {
    return isConfigured(readPublicConfig(await host.aiConfigGet()));
  } catch {
    return false;
  }
}

// Group messages include other people's words, so the user agrees once before any are sent.
// An unreadable flag counts as not yet agreed: asking again is harmless, sending unasked is not.
async function groupNoticeAccepted(): Promise<boolean> {
  let seen: string | null = null;
  try {
    seen = await host.kvGet(GROUP_NOTICE_KEY);
  } catch {
    seen = null;
  }
  if (seen) return true;
  if (!(await askConfirm(t("ai.groupNotice")))) return false;
  try {
    await host.kvSet(GROUP_NOTICE_KEY, "1");
  } catch {
    // The consent holds for this action; the next one asks again.
  }
  return true;
}

export function useAiActions(ctx: AiChatContext): AiActions {
  // The callbacks are made once and read the chat view's latest state through this ref.
  const latest = useRef(ctx);
  latest.current = ctx;
  const [sheetOpen, setSheetOpen] = useState(false);
  const [panel, setPanel] = useState<PanelSpec | null>(null);
  const nextId = useRef(1);

  const actions = useMemo(() => {
    const open = (titleKey: TKey, seed: AiMessage[], apply?: (answer: string) => void) =>
      setPanel({ id: nextId.current++, titleKey, seed, apply });

    const ready = async (): Promise<boolean> => {
      if (await configured()) return true;
      setSheetOpen(true);
      return false;
    };

    const summarize = async (titleKey: TKey, count: () => number) => {
      if (!(await ready())) return;
      if (latest.current.isGroup && !(await groupNoticeAccepted())) return;
      const c = latest.current;
      const text = transcript(c.messages, count(), c.senderName);
      if (!text) return;
      open(titleKey, seedFor("ai.sysSummarize", text));
    };

    const quote = async (titleKey: TKey, sysKey: TKey, m: LocalMessage) => {
      if (!(await ready())) return;
      const text = quoteText(m.content);
      if (!text) return;
      open(titleKey, seedFor(sysKey, text));
    };

    return {
      summarizeUnread: () => void summarize("ai.summarizeUnread", () => summaryCount(latest.current.unread)),
      summarizeConv: () => void summarize("ai.summarizeConv", () => CONV_SUMMARY_COUNT),
      explain: (m: LocalMessage) => void quote("ai.explain", "ai.sysExplain", m),
      translate: (m: LocalMessage) => void quote("ai.translate", "ai.sysTranslate", m),
      polish: () =>
        void (async () => {
          const text = latest.current.composerText.trim();
          if (!text) return;
          if (!(await ready())) return;
          open("ai.polish", seedFor("ai.sysPolish", text), (answer) => latest.current.applyComposerText(answer));
        })(),
    };
  }, []);

  const layers =
    sheetOpen || panel ? (
      <Suspense fallback={null}>
        {panel && (
          <AiPanel key={panel.id} title={t(panel.titleKey)} seed={panel.seed} onApply={panel.apply} onClose={() => setPanel(null)} />
        )}
        {sheetOpen && <AiSettingsSheet onClose={() => setSheetOpen(false)} />}
      </Suspense>
    ) : null;

  return { ...actions, layers };
}
