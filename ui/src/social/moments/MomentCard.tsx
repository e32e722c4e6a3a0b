// One moment in the feed: who posted it (a way into their moments), the text (a way into its
// detail), the pictures, and the time with the like, comment and delete buttons.
import type { ReactNode } from "react";
import { t } from "../../base/i18n";
import { Avatar } from "../../widgets/Avatar";
import { ImageGrid } from "./ImageGrid";
import type { Moment, MomentAuthor } from "./momentsApi";
import { commentLabel, displayName, likeLabel, relativeTime } from "./momentsRules";

export interface CardActions {
  openAuthor(author: MomentAuthor): void;
  openComments(m: Moment, detail: boolean): void;
  like(m: Moment): void;
  remove(m: Moment): void;
  viewImage(src: string): void;
}

export function MomentCard({ m, own, now, act }: { m: Moment; own: boolean; now: Date; act: CardActions }) {
  const name = displayName(m.author);
  return (
    <article className="moment-card" data-moment={m.id}>
      <button type="button" className="moment-avatar" aria-label={name} onClick={() => act.openAuthor(m.author)}>
        <Avatar name={name || null} fallbackKey={m.author.id} url={m.author.avatar_url || null} size={42} />
      </button>
      <div className="moment-main">
        <button type="button" className="moment-name" onClick={() => act.openAuthor(m.author)}>
          {name}
        </button>
        {m.content && (
          <button type="button" className="moment-text" onClick={() => act.openComments(m, true)}>
            {m.content}
          </button>
        )}
        <ImageGrid images={m.images} onOpen={act.viewImage} />
        <MomentMeta m={m} now={now} onLike={() => act.like(m)} onComments={() => act.openComments(m, false)}>
          {own && (
            <button type="button" className="moment-del" onClick={() => act.remove(m)}>
              {t("moments.delete")}
            </button>
          )}
        </MomentMeta>
      </div>
    </article>
  );
}

// The time and the like button, shared by the card and the drawer's detail; the card adds the
// comment button.
export function MomentMeta({
  m,
  now,
  onLike,
  onComments,
  children,
}: {
  m: Moment;
  now: Date;
  onLike: () => void;
  onComments?: () => void;
  children?: ReactNode;
}) {
  return (
    <div className="moment-meta">
      <span className="moment-time">{relativeTime(m.created_at, now, t)}</span>
      <span className="moment-actions">
        <button
          type="button"
          className={`moment-like${m.liked ? " on" : ""}`}
          aria-pressed={m.liked}
          aria-label={t("moments.like") + (m.like_count > 0 ? ` ${m.like_count}` : "")}
          onClick={onLike}
        >
          {likeLabel(m)}
        </button>
        {onComments && (
          <button
            type="button"
            className="moment-comment"
            aria-label={t("moments.comments") + (m.comment_count > 0 ? ` ${m.comment_count}` : "")}
            onClick={onComments}
          >
            {commentLabel(m)}
          </button>
        )}
        {children}
      </span>
    </div>
  );
}
