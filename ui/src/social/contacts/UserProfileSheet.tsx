// Another user's profile (or one's own) over the current screen: names, the viewer's private
// remark with its editor, signature, gender and region, and the ways on to their moments or a chat.
import { useEffect, useRef, useState } from "react";
import { showToast } from "../../widgets/Toast";
import { host } from "../../host/bridge";
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import type { ShellActions } from "../../widgets/frame";
import { STALE, useLatest } from "../../base/useLatest";
import { Avatar } from "../../widgets/Avatar";
import { askConfirm } from "../../widgets/Confirm";
import { Sheet } from "../../widgets/Sheet";
import { fetchUserProfile, removeFriend, setFriendRemark, type Profile } from "./contactsApi";
import { genderRegionLine, profileName, REMARK_MAX } from "./contactsRules";

interface Props {
  userId: string;
  shell: ShellActions;
  onClose: () => void;
  // Opened for someone found by a code: a stranger can be asked to be a friend, with this note.
  addNote?: string;
}

type Loaded = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; profile: Profile };

export function UserProfileSheet({ userId, shell, onClose, addNote }: Props) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const latest = useLatest();
  useEffect(() => {
    setLoaded({ state: "loading" });
    latest.run(() => fetchUserProfile(userId)).then(
      (profile) => profile !== STALE && setLoaded({ state: "ready", profile }),
      (e) => setLoaded({ state: "failed", message: errorMessage(e, t("moments.opFail")) }),
    );
  }, [userId, latest]);
  // One press sends once: the answer to a request or a removal is awaited before another.
  const busy = useRef(false);
  const once = async (work: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await work();
    } finally {
      busy.current = false;
    }
  };

  return (
    <Sheet onClose={onClose} className="profile-sheet">
      <button type="button" className="sheet-close" aria-label={t("profile.close")} onClick={onClose}>
        ✕
      </button>
      {loaded.state === "loading" && <div className="empty-line">…</div>}
      {loaded.state === "failed" && <div className="search-error">{loaded.message}</div>}
      {loaded.state === "ready" && (
        <ProfileBody
          profile={loaded.profile}
          onRemark={(remark) => setLoaded({ state: "ready", profile: { ...loaded.profile, remark } })}
          onChat={() => {
            onClose();
            shell.openChatWithUser(loaded.profile.id || userId);
          }}
          onMoments={() => {
            const p = loaded.profile;
            onClose();
            shell.openMoments({ id: p.id || userId, username: p.username, nickname: p.nickname, avatar_url: p.avatar_url });
          }}
          onAdd={
            addNote === undefined
              ? undefined
              : () =>
                  once(() =>
                    host.sendFriendRequest(loaded.profile.id || userId, addNote).then(
                      () => {
                        showToast(t("qrcode.sent"));
                        onClose();
                      },
                      (e) => window.alert(errorMessage(e, t("moments.opFail"))),
                    ),
                  )
          }
          onRemove={() =>
            once(async () => {
              const p = loaded.profile;
              if (!(await askConfirm(t("friends.removeConfirm", { name: profileName(p) }), { action: t("friends.remove"), danger: true }))) return;
              try {
                await removeFriend(p.id || userId);
              } catch (e) {
                window.alert(errorMessage(e, t("moments.opFail")));
                return;
              }
              // Done at the service: the lists catch up with the next sync, whenever it succeeds.
              showToast(t("friends.removed"));
              setLoaded({ state: "ready", profile: { ...p, friend_since: null, remark: "" } });
              host.syncAll().catch(() => {});
            })
          }
        />
      )}
    </Sheet>
  );
}

interface BodyProps {
  profile: Profile;
  onRemark: (remark: string) => void;
  onChat: () => void;
  onMoments: () => void;
  onAdd?: () => void;
  onRemove: () => void;
}

function ProfileBody({ profile: p, onRemark, onChat, onMoments, onAdd, onRemove }: BodyProps) {
  const [editing, setEditing] = useState(false);
  const name = profileName(p);
  const other = !p.is_self;
  // The remark is the viewer's own name for a friend; the service keeps none for anyone else.
  const friend = other && p.friend_since !== null;
  const line = genderRegionLine(p.gender, p.region, t);
  return (
    <div className="profile-body">
      <Avatar name={name || null} fallbackKey={p.id} url={p.avatar_url || null} size={72} />
      {editing ? (
        <RemarkEditor userId={p.id} stored={p.remark} onDone={() => setEditing(false)} onSaved={onRemark} />
      ) : friend ? (
        <button type="button" className="profile-name editable" onClick={() => setEditing(true)}>
          {name} <span aria-hidden="true">✏️</span>
        </button>
      ) : (
        <div className="profile-name">{name}</div>
      )}
      <div className="profile-line">{t("profile.nicknameLine", { name: p.nickname || p.username })}</div>
      <div className="profile-line">{t("profile.vornIdLine", { id: p.username })}</div>
      {p.signature && <div className="profile-row">{"💭 " + p.signature}</div>}
      {line && <div className="profile-row">{line}</div>}
      {other && p.friend_since && (
        <button type="button" className="profile-row link" onClick={onMoments}>
          {"🖼 " + t("profile.moments")}
        </button>
      )}
      {other && onAdd && !p.friend_since && (
        <button type="button" className="btn-primary" onClick={onAdd}>
          {t("qrcode.add")}
        </button>
      )}
      {other && (
        <button type="button" className={onAdd && !p.friend_since ? "btn-secondary" : "btn-primary"} onClick={onChat}>
          {t("profile.sendMessage")}
        </button>
      )}
      {friend && (
        <button type="button" className="btn-danger profile-remove" onClick={onRemove}>
          {t("friends.remove")}
        </button>
      )}
    </div>
  );
}

function RemarkEditor({ userId, stored, onDone, onSaved }: { userId: string; stored: string; onDone: () => void; onSaved: (r: string) => void }) {
  const [text, setText] = useState(stored);
  const [saving, setSaving] = useState(false);
  // Enter and the button share one guard; the state alone would let a second Enter through
  // before the disabled button is drawn.
  const inFlight = useRef(false);
  const save = async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setSaving(true);
    try {
      const remark = await setFriendRemark(userId, text.trim());
      onSaved(remark ?? "");
      onDone();
      // The friend rows in the store pick the remark up with the next sync.
      host.syncAll().catch(() => {});
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
    } finally {
      inFlight.current = false;
      setSaving(false);
    }
  };
  return (
    <div className="remark-editor">
      <input
        className="input"
        autoFocus
        maxLength={REMARK_MAX}
        value={text}
        placeholder={t("profile.remarkPlaceholder")}
        aria-label={t("profile.remarkPlaceholder")}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) void save();
        }}
      />
      <button type="button" className="btn-small" disabled={saving} onClick={() => void save()}>
        {t("common.save")}
      </button>
      <button type="button" className="btn-small secondary" onClick={onDone}>
        {t("common.cancel")}
      </button>
    </div>
  );
}
