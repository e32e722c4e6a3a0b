// A moment's pictures: one large, two to four in two columns, more in three. Each shows the media
// cache's file when it has one (looking again after 1.5 s for files cached meanwhile), loads
// lazily, and falls back to the service's address once when a file will not load.
import { useEffect, useRef, useState } from "react";
import { mediaSrc, resolveMediaSrc } from "../../service/uploads";
import { t } from "../../base/i18n";
import { useCachedMedia } from "../../service/useCachedMedia";
import { gridColumns, RECHECK_MS } from "./momentsRules";

export function ImageGrid({ images, onOpen }: { images: string[]; onOpen: (src: string) => void }) {
  const cols = gridColumns(images.length);
  if (cols === 0) return null;
  return (
    <div className={`moment-grid cols-${cols}`}>
      {images.map((path, i) => (
        <MomentImage key={`${i}-${path}`} path={path} label={t("moments.image", { n: i + 1 })} onOpen={onOpen} />
      ))}
    </div>
  );
}

function MomentImage({ path, label, onOpen }: { path: string; label: string; onOpen: (src: string) => void }) {
  const first = useCachedMedia(path);
  const [second, setSecond] = useState<string | null>(null);
  const retried = useRef(false);
  const img = useRef<HTMLImageElement>(null);
  useEffect(() => {
    let shown = true;
    retried.current = false;
    setSecond(null);
    const timer = setTimeout(() => {
      resolveMediaSrc(path).then(
        (addr) => shown && setSecond(addr),
        () => {},
      );
    }, RECHECK_MS);
    return () => {
      shown = false;
      clearTimeout(timer);
    };
  }, [path]);
  const src = second ?? first ?? mediaSrc(path);
  return (
    <button type="button" className="moment-img" aria-label={label} onClick={() => onOpen(img.current?.src || src)}>
      <img
        ref={img}
        src={src}
        alt=""
        loading="lazy"
        onError={(e) => {
          if (retried.current) return;
          retried.current = true;
          e.currentTarget.src = mediaSrc(path);
        }}
      />
    </button>
  );
}
