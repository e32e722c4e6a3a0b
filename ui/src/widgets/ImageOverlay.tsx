import { useRef } from "react";
import { t } from "../base/i18n";
import { useLayer } from "./useLayer";

// A picture over the whole window; a click anywhere, Esc or Enter closes it.
// `managed`: the owner's back handler closes it.
export function ImageOverlay({ src, onClose, managed = false }: { src: string; onClose: () => void; managed?: boolean }) {
  const box = useRef<HTMLButtonElement>(null);
  const { onKeyDown } = useLayer(box, onClose, { noBack: managed });
  return (
    <button ref={box} type="button" className="image-overlay" aria-label={t("ui.close")} onClick={onClose} onKeyDown={onKeyDown}>
      <img src={src} alt="" />
    </button>
  );
}
