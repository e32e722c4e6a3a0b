// The comments of one moment over the feed, with the moment itself when opened from its text:
// tapping a comment replies to it, the row at the bottom writes, own comments (and every comment
// under one's own moment) can be deleted.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../../base/errors";
import { countLabel, t } from "../../base/i18n";
import { useBusy } from "../../base/useBusy";
import { Sheet } from "../../widgets/Sheet";
import { ImageGrid } from "./ImageGrid";
import { MomentMeta } from "./MomentCard";
import { addMomentComment, deleteMomentComment, fetchMomentComments, type Moment, type MomentComment } from "./momentsApi";
import { displayName } from "./momentsRules";

interface Props {
  moment: Moment;
  detail: boolean;
  userId: string;
  now: Date;
  onLike: () => void;
  // The moment's comment count in the list moves with each comment sent or deleted here.
  onCount: (delta: number) => void;
  onViewImage: (src: string) => void;
  onClose: () => void;
}

export function CommentDrawer({ moment: m, detail, userId, now, onLike, onCount, onViewImage, onClose }: Props) {
  const [comments, setComments] = useState<MomentComment[]>([]);
  const [target, setTarget] = useState<MomentComment | null>(null);
  const [text, setText] = useState("");
  // One comment at a time: Enter pressed twice sends it once.
  const { busy: sending, run } = useBusy();
  const id = m.id;

  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const refresh = useCallback(
    () =>
      fetchMomentComments(id).then(
        (list) => alive.current && setComments(list),
        () => {},
      ),
    [id],
  );
  useEffect(() => {
    void refresh();
  }, [refresh]);

  const send = () => {
    const content = text.trim();
    if (!content) return;
    return run(async () => {
      try {
        await addMomentComment(id, content, target ? target.id : null);
      } catch (e) {
        window.alert(errorMessage(e, t("moments.opFail")));
        return;
      }
      onCount(1);
      if (!alive.current) return;
      setText("");
      setTarget(null);
      void refresh();
    });
  };

  const remove = async (c: MomentComment) => {
    try {
      await deleteMomentComment(c.id);
    } catch (e) {
      window.alert(errorMessage(e, t("moments.delFail")));
      return;
    }
    if (!alive.current) return;
    setComments((list) => list.filter((x) => x.id !== c.id));
    setTarget((tg) => (tg?.id === c.id ? null : tg));
    onCount(-1);
  };

  const ownMoment = m.author.id === userId;
  const targetName = target ? displayName(target.author) : "";
  const label = detail ? t("moments.detail") : t("moments.comments");
  return (
    <Sheet onClose={onClose} className="moment-drawer" label={label}>
      {detail && (
        <div className="drawer-detail">
          <div className="moment-name">{displayName(m.author)}</div>
          {m.content && <div className="drawer-text">{m.content}</div>}
          <ImageGrid images={m.images} onOpen={onViewImage} />
          <MomentMeta m={m} now={now} onLike={onLike} />
        </div>
      )}
      <h2 className="drawer-head">{countLabel(t("moments.comments"), comments.length)}</h2>
      <ul className="drawer-comments">
        {comments.length === 0 && <li className="drawer-empty">{t("moments.noComments")}</li>}
        {comments.map((c) => (
          <li key={c.id} className={`comment-row${target?.id === c.id ? " target" : ""}`}>
            <button type="button" className="comment-body" onClick={() => setTarget((tg) => (tg?.id === c.id ? null : c))}>
              <span className="comment-name">{displayName(c.author)}</span>
              {c.reply_to_username && (
                <>
                  {` ${t("moments.reply")} `}
                  <span className="comment-name">{c.reply_to_username}</span>
                </>
              )}
              <span className="comment-sep">: </span>
              <span className="comment-text">{c.content}</span>
            </button>
            {(c.author.id === userId || ownMoment) && (
              <button type="button" className="comment-del" onClick={() => void remove(c)}>
                {t("moments.delete")}
              </button>
            )}
          </li>
        ))}
      </ul>
      {target && (
        <div className="reply-line">
          <span>{`${t("moments.reply")} ${targetName}`}</span>
          <button type="button" aria-label={t("moments.cancel")} onClick={() => setTarget(null)}>
            ✕
          </button>
        </div>
      )}
      <div className="drawer-input">
        <input
          className="input"
          value={text}
          placeholder={target ? t("moments.replyPh", { name: targetName }) : t("moments.commentPh")}
          aria-label={target ? t("moments.replyPh", { name: targetName }) : t("moments.commentPh")}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) void send();
          }}
        />
        <button type="button" className="btn-small" disabled={sending} onClick={() => void send()}>
          {t("moments.send")}
        </button>
      </div>
    </Sheet>
  );
}
