// A media path's address for an <img>: the service's at once, the cache's as soon as the host
// says it has the file; a file not cached yet is fetched in the background for the next showing.
import { useEffect, useState } from "react";
import { host } from "../host/bridge";
import { mediaSrc, resolveMediaSrc } from "./uploads";

export function useCachedMedia(path: string | null | undefined): string | null {
  const [src, setSrc] = useState<string | null>(path ? mediaSrc(path) : null);
  useEffect(() => {
    if (!path) {
      setSrc(null);
      return;
    }
    let shown = true;
    setSrc((s) => s ?? mediaSrc(path));
    resolveMediaSrc(path).then(
      (addr) => {
        if (!shown) return;
        setSrc(addr);
        if (!addr.includes("asset")) host.downloadMedia(path).catch(() => {});
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, [path]);
  return src;
}
