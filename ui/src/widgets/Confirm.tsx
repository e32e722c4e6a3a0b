// Questions before an irreversible step, asked in the page's own dialog: the web view's native
// confirm() labels its buttons in the system's language (Cancel/OK on a Chinese screen). One at a
// time; a question asked while another shows waits its turn.
import { useRef, useSyncExternalStore } from "react";
import { t } from "../base/i18n";
import { Sheet } from "./Sheet";

export interface ConfirmOptions {
  // The button that goes ahead; "OK" in the page's language when not given.
  action?: string;
  // The step destroys something: the button reads as a warning.
  danger?: boolean;
}

interface Question extends ConfirmOptions {
  text: string;
  answer: (yes: boolean) => void;
}

let queue: Question[] = [];
const listeners = new Set<() => void>();
const changed = () => listeners.forEach((l) => l());

// Component tests, which draw a screen without the shell around it, answer here instead.
let answerer: ((text: string, options: ConfirmOptions) => boolean) | null = null;
export function answerConfirmsWith(answer: typeof answerer): void {
  answerer = answer;
}

/** Asks the question in the page; resolves true when the user goes ahead, false otherwise. */
export function askConfirm(text: string, options: ConfirmOptions = {}): Promise<boolean> {
  if (answerer) return Promise.resolve(answerer(text, options));
  return new Promise((resolve) => {
    queue = [...queue, { ...options, text, answer: resolve }];
    changed();
  });
}

function settle(q: Question, yes: boolean) {
  if (!queue.includes(q)) return;
  queue = queue.filter((x) => x !== q);
  changed();
  q.answer(yes);
}

function subscribe(l: () => void) {
  listeners.add(l);
  return () => listeners.delete(l);
}

/** Where the questions show; mounted once beside the toasts. */
export function Confirms() {
  const shown = useSyncExternalStore(subscribe, () => queue[0] ?? null);
  // Its own stacking level: a question asked from a sheet lies over that sheet.
  return shown ? (
    <div className="confirm-layer">
      <ConfirmSheet key={queue.indexOf(shown)} q={shown} />
    </div>
  ) : null;
}

function ConfirmSheet({ q }: { q: Question }) {
  // Focus starts on Cancel: Enter pressed out of habit does not destroy anything.
  const cancelRef = useRef<HTMLButtonElement>(null);
  return (
    <Sheet onClose={() => settle(q, false)} className="confirm-sheet" stacked label={q.text}>
      <p className="confirm-text">{q.text}</p>
      <div className="sheet-actions">
        <button type="button" ref={cancelRef} autoFocus className="btn-secondary" onClick={() => settle(q, false)}>
          {t("common.cancel")}
        </button>
        <button type="button" className={q.danger ? "btn-danger" : "btn-primary"} onClick={() => settle(q, true)}>
          {q.action ?? t("common.ok")}
        </button>
      </div>
    </Sheet>
  );
}
