// The feed's list for one view at a time: the cached first page at once, then the service's
// pages. Only the newest load's answer shows, and answers that arrive after the view changed
// (Mine toggled, another author) are dropped, so one view's moments never land in another's list
// or cache.
import { useCallback, useEffect, useRef, useState } from "react";
import { host } from "../../host/bridge";
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import { STALE, useLatest } from "../../base/useLatest";
import { fetchMoments, type Moment } from "./momentsApi";
import { cacheKey, mergePage, nextBeforeId, readCachedPage, type FeedView } from "./momentsRules";

export function useMomentsFeed(authorId: string | null) {
  const [mine, setMine] = useState(false);
  const [moments, setMoments] = useState<Moment[]>([]);
  const [hasMore, setHasMore] = useState(false);
  const [loading, setLoading] = useState(false);
  // Why the last load failed ("" after one that answered): an empty feed shows it with a retry.
  const [failure, setFailure] = useState("");
  // Bumped on every view change; a cache read of an older view finds it moved on.
  const generation = useRef(0);
  const view = useRef<FeedView>({ mine, authorId });
  view.current = { mine, authorId };
  const latest = useLatest();
  const busy = useRef(false);
  const shown = useRef<Moment[]>([]);
  shown.current = moments;

  const load = useCallback(
    async (beforeId: number | null) => {
      const v = view.current;
      const first = beforeId === null;
      busy.current = true;
      setLoading(true);
      let page;
      let failed = "";
      try {
        page = await latest.run((signal) => fetchMoments(beforeId, v.mine, v.authorId, signal));
      } catch (e) {
        // A failed load keeps what is shown: the cached page, or the pages loaded so far.
        page = null;
        failed = errorMessage(e, t("ui.loadFail"));
      }
      // A newer load (or view) took over and ends the loading itself.
      if (page === STALE) return;
      busy.current = false;
      setLoading(false);
      setFailure(failed);
      if (page === null) return;
      setMoments((list) => mergePage(list, page.moments, first));
      setHasMore(page.has_more);
      if (first) host.kvSet(cacheKey(v), JSON.stringify(page)).catch(() => {});
      for (const m of page.moments) for (const path of m.images) host.downloadMedia(path).catch(() => {});
    },
    [latest],
  );

  useEffect(() => {
    const gen = ++generation.current;
    latest.cancel();
    busy.current = false;
    setLoading(false);
    setFailure("");
    setMoments([]);
    setHasMore(false);
    const key = cacheKey({ mine, authorId });
    void (async () => {
      let raw: string | null = null;
      try {
        raw = await host.kvGet(key);
      } catch {
        // No cache: the network's page is the first thing shown.
      }
      if (gen !== generation.current) return;
      const cached = readCachedPage(raw);
      if (cached) {
        setMoments(cached.moments);
        setHasMore(cached.has_more);
      }
      await load(null);
    })();
  }, [mine, authorId, load, latest]);

  // The page before the last shown moment; a tap while a load runs does nothing.
  const loadMore = useCallback(() => {
    if (busy.current) return;
    void load(nextBeforeId(shown.current));
  }, [load]);

  const reload = useCallback(() => load(null), [load]);

  return { mine, setMine, moments, setMoments, hasMore, loading, failure, loadMore, reload, view };
}
