// The group info sheet a group chat's title opens: name and rename, announcement, activity,
// members with the owner's controls, join requests, adding friends, the invite, polls and leaving.
import { useEffect, useRef, useState } from "react";
import { host, type Friend, type Member } from "../../bridge";
import { backStack } from "../../shell/back";
import { errorMessage } from "../../shell/errors";
import { bracketed, countLabel, t } from "../../shell/i18n";
import { Avatar } from "../../shell/widgets/Avatar";
import { Sheet } from "../../shell/widgets/Sheet";
import { displayName } from "../contacts/contactsRules";
import { PollSheet } from "../polls/PollSheet";
import {
  addGroupMember,
  approveJoinRequest,
  createInvite,
  kickGroupMember,
  leaveGroup,
  rejectJoinRequest,
  renameGroup,
  setAnnouncement,
  transferOwner,
  type Invite,
} from "./groupsApi";
import { ANNOUNCEMENT_MAX, invitableFriends, membersLabel } from "./groupsRules";
import { InviteSheet } from "./InviteSheet";
import { useGroupInfo } from "./useGroupInfo";
import { askConfirm } from "../../shell/widgets/Confirm";

export interface GroupInfoProps {
  convId: string;
  convName: string | null;
  memberCount: number;
  members: Member[];
  selfId: string;
  onClose: () => void;
  onCloseChat: () => void;
  onConversationsChanged: () => void;
  onOpenProfile: (userId: string) => void;
}

const fail = (e: unknown) => window.alert(errorMessage(e, t("moments.opFail")));

export function GroupInfoSheet(p: GroupInfoProps) {
  const { convId, selfId, members } = p;
  const info = useGroupInfo(convId, selfId);
  const { meta, owner, requests } = info;
  const [renaming, setRenaming] = useState<string | null>(null);
  const [announcing, setAnnouncing] = useState<string | null>(null);
  const [adding, setAdding] = useState<Friend[] | null>(null);
  const [invite, setInvite] = useState<Invite | null>(null);
  const [polling, setPolling] = useState(false);
  const title = p.convName || t("common.group");

  // Back closes the sheet's own layers first, in this order, and the sheet last.
  const steps = useRef<[boolean, () => void][]>([]);
  steps.current = [
    [adding !== null, () => setAdding(null)],
    [renaming !== null, () => setRenaming(null)],
    [invite !== null, () => setInvite(null)],
    [polling, () => setPolling(false)],
    [announcing !== null, () => setAnnouncing(null)],
    [true, p.onClose],
  ];
  useEffect(() => {
    backStack.register("group-info", () => {
      const step = steps.current.find(([open]) => open);
      step?.[1]();
      return true;
    });
    return () => backStack.unregister("group-info");
  }, []);

  const rename = (text: string) => {
    const name = text.trim();
    if (!name) return;
    renameGroup(convId, name).then(() => {
      setRenaming(null);
      p.onConversationsChanged();
    }, fail);
  };

  const saveAnnouncement = (text: string) =>
    setAnnouncement(convId, text.trim()).then(() => {
      setAnnouncing(null);
      info.reload();
    }, fail);

  const openAddList = () =>
    host.localFriends().then(
      (f) => setAdding(invitableFriends(f, members)),
      () => setAdding(invitableFriends([], members)),
    );

  const add = (f: Friend) =>
    addGroupMember(convId, f.user_id).then(() => {
      setAdding(null);
      p.onConversationsChanged();
    }, fail);

  const kick = async (m: Member) => {
    if (!(await askConfirm(`${t("group.kickConfirm")} (${displayName(m)})`, { danger: true }))) return;
    kickGroupMember(convId, m.user_id).then(() => {
      p.onConversationsChanged();
      info.reload();
    }, fail);
  };

  const transfer = async (m: Member) => {
    if (!(await askConfirm(t("group.transferConfirm", { name: displayName(m) })))) return;
    transferOwner(convId, m.user_id).then(() => {
      info.setOwner(false);
      info.reload();
    }, fail);
  };

  const approve = (id: number) =>
    approveJoinRequest(convId, id).then(() => {
      info.setRequests((r) => r.filter((x) => x.id !== id));
      p.onConversationsChanged();
      info.reload();
    }, fail);

  const reject = (id: number) =>
    rejectJoinRequest(convId, id).then(() => info.setRequests((r) => r.filter((x) => x.id !== id)), fail);

  const newInvite = (needApproval?: boolean) =>
    createInvite(convId, needApproval === undefined ? undefined : { needApproval }).then(setInvite, fail);

  const leave = async () => {
    if (!(await askConfirm(`${t("chat.leaveGroup")}?`, { danger: true }))) return;
    leaveGroup(convId).then(() => {
      p.onClose();
      p.onCloseChat();
      p.onConversationsChanged();
    }, fail);
  };

  const announcement = meta?.announcement ?? "";
  return (
    <Sheet onClose={p.onClose} className="group-sheet">
      <div className="group-head">
        <Avatar name={title} fallbackKey={convId} size={56} />
        {renaming === null ? (
          <button type="button" className="group-title" onClick={() => setRenaming(title)}>
            {title} <span aria-hidden="true">✏️</span>
          </button>
        ) : (
          <div className="inline-edit">
            <input
              className="input"
              autoFocus
              value={renaming}
              placeholder={t("chat.newGroupName")}
              aria-label={t("chat.newGroupName")}
              onChange={(e) => setRenaming(e.target.value)}
            />
            <button type="button" className="btn-small" onClick={() => rename(renaming)}>
              {t("chat.save")}
            </button>
            <button type="button" className="btn-small secondary" onClick={() => setRenaming(null)}>
              {t("common.cancel")}
            </button>
          </div>
        )}
      </div>
      {owner ? (
        <button type="button" className="group-announcement" onClick={() => setAnnouncing(announcement)}>
          <b>{"📢 " + t("group.announcement")}</b>
          <span>{announcement || t("group.announcementSet")}</span>
        </button>
      ) : (
        announcement && (
          <div className="group-announcement">
            <b>{"📢 " + t("group.announcement")}</b>
            <span>{announcement}</span>
          </div>
        )
      )}
      {meta && (
        <div className="group-activity">
          {"⚡ " + t("group.milestoneHint", { n: meta.active_members }) + " · "}
          {meta.polls ? "📊 " + t("group.polls") : "🔒 " + t("group.pollLockedShort")}
        </div>
      )}
      <h3 className="section-label">{membersLabel(t("chat.members"), p.memberCount, meta ? meta.cap : null)}</h3>
      <div className="group-members">
        {members.map((m) => {
          const name = displayName(m);
          const self = m.user_id === selfId;
          return (
            <div key={m.user_id} className="member-row">
              <button type="button" className="member-avatar" aria-label={name} onClick={() => p.onOpenProfile(m.user_id)}>
                <Avatar name={name || null} fallbackKey={m.user_id} url={m.avatar_url} size={32} />
              </button>
              <span className="member-name">
                {name}
                {self && bracketed(t("chat.you"))}
              </span>
              {owner && !self && (
                <>
                  <button type="button" className="icon-btn" title={t("group.transfer")} aria-label={`${t("group.transfer")} ${name}`} onClick={() => transfer(m)}>
                    ⇄
                  </button>
                  <button type="button" className="icon-btn danger" title={t("group.kick")} aria-label={`${t("group.kick")} ${name}`} onClick={() => kick(m)}>
                    ✕
                  </button>
                </>
              )}
            </div>
          );
        })}
      </div>
      {owner && requests.length > 0 && (
        <>
          <h3 className="section-label">{countLabel(`🙋 ${t("group.joinRequests")}`, requests.length)}</h3>
          {requests.map((r) => {
            const name = displayName(r);
            return (
              <div key={r.id} className="member-row">
                <span className="member-name">{name}</span>
                <button type="button" className="icon-btn" aria-label={`${t("group.approve")} ${name}`} onClick={() => void approve(r.id)}>
                  ✓
                </button>
                <button type="button" className="icon-btn danger" aria-label={`${t("group.reject")} ${name}`} onClick={() => void reject(r.id)}>
                  ✕
                </button>
              </div>
            );
          })}
        </>
      )}
      {adding ? (
        <div className="group-add-list">
          {adding.length === 0 ? (
            <div className="empty-line">{t("chat.noInviteable")}</div>
          ) : (
            adding.map((f) => (
              <button key={f.user_id} type="button" className="member-row add-row" onClick={() => void add(f)}>
                <Avatar name={displayName(f) || null} fallbackKey={f.user_id} url={f.avatar_url} size={32} />
                <span className="member-name">{displayName(f)}</span>
                <span className="add-label">{t("contacts.invite")}</span>
              </button>
            ))
          )}
        </div>
      ) : (
        <div className="group-actions">
          <button type="button" className="btn-secondary" onClick={() => void openAddList()}>
            {t("chat.addMember")}
          </button>
          <button type="button" className="btn-secondary" onClick={() => void newInvite()}>
            {"📋 " + t("group.invite")}
          </button>
          {meta?.polls ? (
            <button type="button" className="btn-secondary" onClick={() => setPolling(true)}>
              {"📊 " + t("group.createPoll")}
            </button>
          ) : (
            <div className="group-hint">{"🔒 " + t("group.pollLocked")}</div>
          )}
        </div>
      )}
      <button type="button" className="btn-danger group-leave" onClick={leave}>
        {t("chat.leaveGroup")}
      </button>
      {announcing !== null && (
        <AnnouncementEditor
          initial={announcing}
          onCancel={() => setAnnouncing(null)}
          onSave={(text) => void saveAnnouncement(text)}
        />
      )}
      {invite && (
        <InviteSheet
          invite={invite}
          groupName={p.convName}
          owner={owner}
          onApproval={(on) => void newInvite(on)}
          onClose={() => setInvite(null)}
        />
      )}
      {polling && (
        <PollSheet
          convId={convId}
          onClose={() => setPolling(false)}
          onCreated={() => {
            setPolling(false);
            p.onConversationsChanged();
          }}
        />
      )}
    </Sheet>
  );
}

function AnnouncementEditor({ initial, onCancel, onSave }: { initial: string; onCancel: () => void; onSave: (text: string) => void }) {
  const [text, setText] = useState(initial);
  return (
    <Sheet onClose={onCancel} stacked>
      <div className="sheet-title">{"📢 " + t("group.announcementEdit")}</div>
      <textarea
        className="input"
        rows={3}
        autoFocus
        maxLength={ANNOUNCEMENT_MAX}
        value={text}
        aria-label={t("group.announcement")}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="sheet-actions">
        <button type="button" className="btn-secondary" onClick={onCancel}>
          {t("common.cancel")}
        </button>
        <button type="button" className="btn-primary" onClick={() => onSave(text)}>
          {t("chat.save")}
        </button>
      </div>
    </Sheet>
  );
}
