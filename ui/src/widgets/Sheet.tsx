// Sheets: a card over a dimmed backdrop that closes it, and the one-input form most of them are.
import { useRef, useState, type ReactNode } from "react";
import { t } from "../base/i18n";
import { useLayer } from "./useLayer";

interface SheetProps {
  children: ReactNode;
  onClose: () => void;
  className?: string;
  // A sheet opened from another sheet lies over it, backdrop included.
  stacked?: boolean;
  // The dialog's name, for a sheet without a heading that names it.
  label?: string;
}

export function Sheet({ children, onClose, className, stacked, label }: SheetProps) {
  const level = stacked ? " stacked" : "";
  const box = useRef<HTMLDivElement>(null);
  const { onKeyDown } = useLayer(box, onClose);
  return (
    <>
      <div className={"menu-backdrop" + level} onClick={onClose} />
      <div
        ref={box}
        className={"sheet" + level + (className ? ` ${className}` : "")}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </>
  );
}

interface InputSheetProps {
  title: string;
  max: number;
  placeholder?: string;
  action: string;
  onSubmit: (text: string) => void;
  onClose: () => void;
  // Prefilled text (an edit of what is there).
  initial?: string;
  // While the action runs the button stays disabled.
  busy?: boolean;
}

// One-input sheets: the manual location, a chain topic, a chain entry, a profile field.
export function InputSheet({ title, max, placeholder, action, onSubmit, onClose, initial = "", busy = false }: InputSheetProps) {
  const [text, setText] = useState(initial);
  const trimmed = text.trim();
  return (
    <Sheet onClose={onClose}>
      <h2 className="sheet-title">{title}</h2>
      <input
        className="input"
        autoFocus
        maxLength={max}
        value={text}
        placeholder={placeholder}
        aria-label={placeholder ?? title}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing && trimmed && !busy) onSubmit(trimmed);
        }}
      />
      <div className="sheet-actions">
        <button type="button" className="btn-secondary" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="btn-primary" disabled={!trimmed || busy} onClick={() => onSubmit(trimmed)}>
          {action}
        </button>
      </div>
    </Sheet>
  );
}
