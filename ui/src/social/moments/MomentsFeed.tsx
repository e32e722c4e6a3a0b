// The moments tab: everybody's moments, only one's own (Mine), or one author's, newest first and
// older ones on request; the composer, the comment drawer and the picture viewer open over it.
import { useEffect, useRef, useState } from "react";
import { useBusy } from "../../base/useBusy";
import { host } from "../../host/bridge";
import { failureText, errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import { compressImage } from "../../base/image";
import { uploadBlob } from "../../service/uploads";
import { backStack } from "../../base/back";
import type { DrawProps } from "../../widgets/frame";
import { Avatar } from "../../widgets/Avatar";
import { ImageOverlay } from "../../widgets/ImageOverlay";
import { PageHeader } from "../../widgets/PageHeader";
import { CommentDrawer } from "./CommentDrawer";
import { MomentCard, type CardActions } from "./MomentCard";
import { useDraft } from "./momentDraft";
import { MomentComposer } from "./MomentComposer";
import { deleteMoment, publishMoment, toggleMomentLike, type Moment } from "./momentsApi";
import {
  appendImages,
  batchPercent,
  canPublish,
  displayName,
  pickBatch,
  SOLID_HEADER_PX,
  updateMoment,
  withComments,
  withLike,
  withPublished,
} from "./momentsRules";
import { useMomentsFeed } from "./useMomentsFeed";
import { askConfirm } from "../../widgets/Confirm";

type DrawerState = { id: number; detail: boolean; opened: number } | null;

export function MomentsFeed({ user, shell, author }: DrawProps) {
  const authorId = author?.id ?? null;
  const feed = useMomentsFeed(authorId);
  const { moments, setMoments } = feed;
  const [busy, setBusy] = useState("");
  const [drawer, setDrawer] = useState<DrawerState>(null);
  const [composing, setComposing] = useState(false);
  // The draft outlives the tab; the work on it (uploads, publishing) is one at a time.
  const [draft, setDraft] = useDraft(user.id);
  const { busy: working, run } = useBusy();
  const [viewing, setViewing] = useState<string | null>(null);
  const [solid, setSolid] = useState(false);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    list.current?.scrollTo?.({ top: 0 });
    setSolid(false);
  }, [authorId]);

  // Back closes the picture first, then the composer, then the drawer.
  const layers = useRef({ viewing, composing, drawer });
  layers.current = { viewing, composing, drawer };
  useEffect(() => {
    backStack.register("moments", () => {
      const l = layers.current;
      if (l.viewing) setViewing(null);
      else if (l.composing) setComposing(false);
      else if (l.drawer) setDrawer(null);
      else return false;
      return true;
    });
    return () => backStack.unregister("moments");
  }, []);

  const liking = useRef(new Set<number>());
  const like = async (m: Moment) => {
    // A second tap while the first is on its way would flip it back.
    if (liking.current.has(m.id)) return;
    liking.current.add(m.id);
    try {
      const { liked, likeCount } = await toggleMomentLike(m.id);
      setMoments((l) => updateMoment(l, m.id, (x) => withLike(x, liked, likeCount)));
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
    } finally {
      liking.current.delete(m.id);
    }
  };

  const remove = async (m: Moment) => {
    if (!(await askConfirm(t("moments.confirmDel"), { danger: true }))) return;
    try {
      await deleteMoment(m.id);
    } catch (e) {
      window.alert(errorMessage(e, t("moments.delFail")));
      return;
    }
    setMoments((l) => l.filter((x) => x.id !== m.id));
    setDrawer((d) => (d?.id === m.id ? null : d));
  };

  const act: CardActions = {
    openAuthor: (a) => shell.openMoments({ id: a.id, username: a.username, nickname: a.nickname, avatar_url: a.avatar_url }),
    openComments: (m, detail) => setDrawer((d) => ({ id: m.id, detail, opened: (d?.opened ?? 0) + 1 })),
    like: (m) => void like(m),
    remove: (m) => void remove(m),
    viewImage: setViewing,
  };

  // A batch counts only when every picture of it made it; pictures uploaded earlier stay. The bar
  // shows how far the batch's uploads got.
  const pick = (files: File[]) =>
    run(async () => {
      const batch = pickBatch(files, draft.images.length);
      if (!batch.length) return;
      setBusy(t("chat.imgProcessing"));
      try {
        const paths: string[] = [];
        for (const [i, f] of batch.entries()) {
          const image = await compressImage(f);
          const onProgress = (share: number) => setBusy(t("svc.uploading", { n: batchPercent(i, share, batch.length) }));
          onProgress(0);
          paths.push(await uploadBlob(image, "image", undefined, { onProgress }));
        }
        setDraft((d) => ({ ...d, images: appendImages(d.images, paths) }));
      } catch (e) {
        window.alert(`${t("moments.picFail")}: ${failureText(e)}`);
      } finally {
        setBusy("");
      }
    });

  // The post counts once the service took it: it shows at once from the answer, and a reload
  // that fails afterwards changes nothing about that.
  const publish = () =>
    run(async () => {
      if (!canPublish(draft.text, draft.images)) {
        window.alert(t("moments.emptyPost"));
        return;
      }
      setBusy(t("moments.publishing"));
      const posted = draft;
      let created: Moment | null;
      try {
        created = await publishMoment(posted.text.trim(), posted.images);
      } catch (e) {
        window.alert(errorMessage(e, t("moments.opFail")));
        return;
      } finally {
        setBusy("");
      }
      for (const path of posted.images) host.downloadMedia(path).catch(() => {});
      setDraft(() => ({ text: "", images: [] }));
      setComposing(false);
      if (created) setMoments((l) => withPublished(l, created, feed.view.current, user.id));
      void feed.reload();
    });

  const now = new Date();
  const open = drawer ? moments.find((m) => m.id === drawer.id) : undefined;
  const coverUser = author ?? user;
  const coverName = displayName(coverUser);

  return (
    <div className="plain-screen moments">
      <div className={`moments-bar${solid ? " solid" : ""}`}>
        <PageHeader title={author ? displayName(author) : t("moments.title")} onBack={author ? () => shell.openMoments(null) : undefined}>
          {!author && (
            <>
              <button
                type="button"
                className={`chip${feed.mine ? " active" : ""}`}
                aria-pressed={feed.mine}
                onClick={() => feed.setMine((v) => !v)}
              >
                {feed.mine ? t("moments.mine") : t("moments.all")}
              </button>
              <button type="button" className="moments-plus" aria-label={t("moments.compose")} onClick={() => setComposing(true)}>
                ＋
              </button>
            </>
          )}
        </PageHeader>
      </div>
      <div className="moments-list" ref={list} onScroll={(e) => setSolid(e.currentTarget.scrollTop > SOLID_HEADER_PX)}>
        <div className="moments-cover">
          <div className="cover-inner">
            <span className="cover-name">{coverName}</span>
            <Avatar name={coverName || null} fallbackKey={coverUser.id} url={coverUser.avatar_url || null} size={64} />
          </div>
        </div>
        <div className="moments-cards">
          {moments.length === 0 && !feed.loading && feed.failure !== "" && (
            <div className="empty-line moments-failure">
              <div>{feed.failure}</div>
              <button type="button" className="btn-secondary" onClick={() => void feed.reload()}>
                {t("svc.retry")}
              </button>
            </div>
          )}
          {moments.length === 0 && !feed.loading && feed.failure === "" && (
            <div className="empty-line">{author ? t("moments.taEmpty") : t("moments.empty")}</div>
          )}
          {moments.map((m) => (
            <MomentCard key={m.id} m={m} own={m.author.id === user.id} now={now} act={act} />
          ))}
          {feed.hasMore && (
            <button type="button" className="moments-more" onClick={feed.loadMore}>
              {feed.loading ? t("moments.loading") : t("moments.loadMore")}
            </button>
          )}
        </div>
      </div>
      {busy && (
        <div className="moments-busy" role="status">
          {busy}
        </div>
      )}
      {drawer && open && (
        <CommentDrawer
          key={drawer.opened}
          moment={open}
          detail={drawer.detail}
          userId={user.id}
          now={now}
          onLike={() => act.like(open)}
          onCount={(delta) => setMoments((l) => updateMoment(l, open.id, (x) => withComments(x, delta)))}
          onViewImage={setViewing}
          onClose={() => setDrawer(null)}
        />
      )}
      {composing && (
        <MomentComposer
          draft={draft}
          onText={(text) => setDraft((d) => ({ ...d, text }))}
          onRemoveImage={(i) => setDraft((d) => ({ ...d, images: d.images.filter((_, j) => j !== i) }))}
          onPick={(files) => void pick(files)}
          working={working}
          onPublish={() => void publish()}
          onClose={() => setComposing(false)}
        />
      )}
      {viewing && <ImageOverlay src={viewing} onClose={() => setViewing(null)} />}
    </div>
  );
}
