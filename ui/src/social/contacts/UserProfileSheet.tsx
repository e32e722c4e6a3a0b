// Another user's profile (or one's own) over the current screen: names, the viewer's private
// remark with its editor, signature, gender and region, and the ways on to their moments or a chat.
import { useEffect, useState } from "react";
import { showToast } from "../../shell/widgets/Toast";
import { host } from "../../bridge";
import { errorMessage } from "../../shell/errors";
import { t } from "../../shell/i18n";
import type { ShellActions } from "../../shell/screens";
import { Avatar } from "../../shell/widgets/Avatar";
import { Sheet } from "../../shell/widgets/Sheet";
import { fetchUserProfile, setFriendRemark, type Profile } from "./contactsApi";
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
  useEffect(() => {
    let open = true;
    fetchUserProfile(userId).then(
      (profile) => open && setLoaded({ state: "ready", profile }),
      (e) => open && setLoaded({ state: "failed", message: errorMessage(e, t("moments.opFail")) }),
    );
    return () => {
      open = false;
    };
  }, [userId]);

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
                  host.sendFriendRequest(loaded.profile.id || userId, addNote).then(
                    () => {
                      showToast(t("qrcode.sent"));
                      onClose();
                    },
                    (e) => window.alert(errorMessage(e, t("moments.opFail"))),
                  )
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
}

function ProfileBody({ profile: p, onRemark, onChat, onMoments, onAdd }: BodyProps) {
  const [editing, setEditing] = useState(false);
  const name = profileName(p);
  const other = !p.is_self;
  const line = genderRegionLine(p.gender, p.region, t);
  return (
    <div className="profile-body">
      <Avatar name={name || null} fallbackKey={p.id} url={p.avatar_url || null} size={72} />
      {editing ? (
        <RemarkEditor userId={p.id} stored={p.remark} onDone={() => setEditing(false)} onSaved={onRemark} />
      ) : other ? (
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
    </div>
  );
}

function RemarkEditor({ userId, stored, onDone, onSaved }: { userId: string; stored: string; onDone: () => void; onSaved: (r: string) => void }) {
  const [text, setText] = useState(stored);
  const [saving, setSaving] = useState(false);
  const save = async () => {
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
