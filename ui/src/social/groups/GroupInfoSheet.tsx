// The group info sheet a group chat's title opens: name and rename, announcement, activity,
// members with the owner's controls, join requests, adding friends, the invite, polls and leaving.
import { useEffect, useRef, useState } from "react";
import { host, type Friend, type Member } from "../../host/bridge";
import { backStack } from "../../base/back";
import { errorMessage } from "../../base/errors";
import { bracketed, countLabel, t } from "../../base/i18n";
import { useBusy } from "../../base/useBusy";
import { Avatar } from "../../widgets/Avatar";
import { Sheet } from "../../widgets/Sheet";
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
import { ANNOUNCEMENT_MAX, invitableFriends, leaveOutlook, membersLabel } from "./groupsRules";
import { InviteSheet } from "./InviteSheet";
import { useGroupInfo } from "./useGroupInfo";
import { askConfirm } from "../../widgets/Confirm";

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

  // One change at a time: a second press while one is under way sends nothing.
  const { busy, run } = useBusy();
  const act = (work: () => Promise<unknown>) => void run(() => work().catch(fail));

  const rename = (text: string) => {
    const name = text.trim();
    if (!name) return;
    act(async () => {
      await renameGroup(convId, name);
      setRenaming(null);
      p.onConversationsChanged();
    });
  };

  const saveAnnouncement = (text: string) =>
    act(async () => {
      await setAnnouncement(convId, text.trim());
      setAnnouncing(null);
      info.reload();
    });

  const openAddList = () =>
    host.localFriends().then(
      (f) => setAdding(invitableFriends(f, members)),
      () => setAdding(invitableFriends([], members)),
    );

  const add = (f: Friend) =>
    act(async () => {
      await addGroupMember(convId, f.user_id);
      setAdding(null);
      p.onConversationsChanged();
    });

  const kick = async (m: Member) => {
    if (busy || !(await askConfirm(`${t("group.kickConfirm")} (${displayName(m)})`, { danger: true }))) return;
    act(async () => {
      await kickGroupMember(convId, m.user_id);
      p.onConversationsChanged();
      info.reload();
    });
  };

  const transfer = async (m: Member) => {
    if (busy || !(await askConfirm(t("group.transferConfirm", { name: displayName(m) })))) return;
    act(async () => {
      await transferOwner(convId, m.user_id);
      info.setOwner(false);
      info.reload();
    });
  };

  const approve = (id: number) =>
    act(async () => {
      await approveJoinRequest(convId, id);
      info.setRequests((r) => r.filter((x) => x.id !== id));
      p.onConversationsChanged();
      info.reload();
    });

  const reject = (id: number) =>
    act(async () => {
      await rejectJoinRequest(convId, id);
      info.setRequests((r) => r.filter((x) => x.id !== id));
    });

  const newInvite = (needApproval?: boolean) =>
    act(async () => setInvite(await createInvite(convId, needApproval === undefined ? undefined : { needApproval })));

  const leave = async () => {
    if (busy) return;
    const outlook = leaveOutlook(info.roster, selfId, owner, members);
    const question =
      outlook.kind === "next-owner"
        ? t("group.leaveNextOwner", { name: outlook.name })
        : outlook.kind === "last"
          ? t("group.leaveLast")
          : `${t("chat.leaveGroup")}?`;
    if (!(await askConfirm(question, { danger: true }))) return;
    act(async () => {
      await leaveGroup(convId);
      p.onClose();
      p.onCloseChat();
      p.onConversationsChanged();
    });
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
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                  e.preventDefault();
                  rename(renaming);
                }
              }}
            />
            <button type="button" className="btn-small" disabled={busy} onClick={() => rename(renaming)}>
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
                  <button type="button" className="icon-btn" title={t("group.transfer")} aria-label={`${t("group.transfer")} ${name}`} disabled={busy} onClick={() => transfer(m)}>
                    ⇄
                  </button>
                  <button type="button" className="icon-btn danger" title={t("group.kick")} aria-label={`${t("group.kick")} ${name}`} disabled={busy} onClick={() => kick(m)}>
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
                <button type="button" className="icon-btn" aria-label={`${t("group.approve")} ${name}`} disabled={busy} onClick={() => approve(r.id)}>
                  ✓
                </button>
                <button type="button" className="icon-btn danger" aria-label={`${t("group.reject")} ${name}`} disabled={busy} onClick={() => reject(r.id)}>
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
              <button key={f.user_id} type="button" className="member-row add-row" disabled={busy} onClick={() => add(f)}>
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
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => newInvite()}>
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
      <button type="button" className="btn-danger group-leave" disabled={busy} onClick={leave}>
        {t("chat.leaveGroup")}
      </button>
      {announcing !== null && (
        <AnnouncementEditor initial={announcing} busy={busy} onCancel={() => setAnnouncing(null)} onSave={saveAnnouncement} />
      )}
      {invite && (
        <InviteSheet
          invite={invite}
          groupName={p.convName}
          owner={owner}
          busy={busy}
          onApproval={(on) => newInvite(on)}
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

function AnnouncementEditor({ initial, busy, onCancel, onSave }: { initial: string; busy: boolean; onCancel: () => void; onSave: (text: string) => void }) {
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
        <button type="button" className="btn-primary" disabled={busy} onClick={() => onSave(text)}>
          {t("chat.save")}
        </button>
      </div>
    </Sheet>
  );
}
