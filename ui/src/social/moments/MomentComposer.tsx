// Writing a moment: the text, up to nine pictures (each compressed and uploaded as it is picked)
// and the publish button. Closing keeps what was written for the next opening.
import { useRef } from "react";
import { mediaSrc } from "../../service/uploads";
import { t } from "../../base/i18n";
import { Sheet } from "../../widgets/Sheet";
import type { Draft } from "./momentDraft";
import { MAX_IMAGES } from "./momentsRules";

export type { Draft };

interface Props {
  draft: Draft;
  onText: (text: string) => void;
  onRemoveImage: (index: number) => void;
  onPick: (files: File[]) => void;
  // A batch is being processed or the post is being sent.
  working: boolean;
  onPublish: () => void;
  onClose: () => void;
}

export function MomentComposer({ draft, onText, onRemoveImage, onPick, working, onPublish, onClose }: Props) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <Sheet onClose={onClose} className="moment-composer" label={t("moments.compose")}>
      <div className="sheet-title">{t("moments.compose")}</div>
      <textarea
        className="input composer-text"
        rows={4}
        autoFocus
        value={draft.text}
        placeholder={t("moments.thoughts")}
        aria-label={t("moments.thoughts")}
        onChange={(e) => onText(e.target.value)}
      />
      <div className="composer-grid">
        {draft.images.map((path, i) => (
          <div key={`${i}-${path}`} className="composer-tile">
            <img src={mediaSrc(path)} alt="" />
            <button type="button" className="tile-remove" aria-label={t("moments.removeImage")} onClick={() => onRemoveImage(i)}>
              ✕
            </button>
          </div>
        ))}
        {draft.images.length < MAX_IMAGES && (
          <button
            type="button"
            className="composer-tile add"
            aria-label={t("moments.addImage")}
            disabled={working}
            onClick={() => input.current?.click()}
          >
            ＋
          </button>
        )}
      </div>
      <input
        ref={input}
        type="file"
        accept="image/*"
        multiple
        hidden
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          // The same pictures can be picked again after a failed batch.
          e.target.value = "";
          if (files.length) onPick(files);
        }}
      />
      <div className="sheet-actions">
        <button type="button" className="btn-secondary" onClick={onClose}>
          {t("moments.cancel")}
        </button>
        <button type="button" className="btn-primary" disabled={working} onClick={onPublish}>
          {t("moments.publish")}
        </button>
      </div>
    </Sheet>
  );
}
