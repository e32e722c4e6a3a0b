// Back navigation: open layers register a handler; the newest one that takes the press wins.
type Handler = () => boolean;

export class BackStack {
  private entries: { id: string; handler: Handler }[] = [];

  register(id: string, handler: Handler): void {
    const existing = this.entries.find((e) => e.id === id);
    if (existing) existing.handler = handler;
    else this.entries.push({ id, handler });
  }

  unregister(id: string): void {
    this.entries = this.entries.filter((e) => e.id !== id);
  }

  run(): boolean {
    for (let i = this.entries.length - 1; i >= 0; i--) {
      if (this.entries[i].handler()) return true;
    }
    return false;
  }
}

export const backStack = new BackStack();

// What the shell closes on back, in walk order (an open profile sheet before the open chat, and
// so on), then the screen and the leave-the-app toast.
export interface BackStep {
  open: boolean;
  close(): void;
}

export interface BackView {
  steps: BackStep[];
  onChats: boolean;
  goChats(): void;
  showToast(): void;
}

export const PRESS_AGAIN_MS = 2000;

// The hardware back button's walk; the last step lets a second press within 2 s leave the app.
export function makeBackHandler(stack: BackStack, view: () => BackView, now: () => number = Date.now) {
  let lastPress = 0;
  return (): boolean => {
    if (stack.run()) return true;
    const v = view();
    const step = v.steps.find((s) => s.open);
    if (step) return step.close(), true;
    if (!v.onChats) return v.goChats(), true;
    const at = now();
    if (lastPress && at - lastPress < PRESS_AGAIN_MS) {
      lastPress = 0;
      return false;
    }
    lastPress = at;
    v.showToast();
    return true;
  };
}

// Esc walks the same way as back, but only through what is open over the screen: it never
// changes the screen and never leaves the app. False when there was nothing to close.
export function makeEscapeHandler(stack: BackStack, view: () => BackView) {
  return (): boolean => {
    if (stack.run()) return true;
    const step = view().steps.find((s) => s.open);
    if (!step) return false;
    step.close();
    return true;
  };
}
