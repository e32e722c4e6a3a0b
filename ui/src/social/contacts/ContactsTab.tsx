// The contacts tab: friend requests, the friend list by index letter, group picking, the
// add-friend search and the entries into the scanner and nearby people.
import { useEffect, useRef, useState } from "react";
import { showToast } from "../../widgets/Toast";
import { host, type Friend, type FriendRequest } from "../../host/bridge";
import { errorMessage } from "../../base/errors";
import { countLabel, t } from "../../base/i18n";
import { ScanIcon } from "../../widgets/icons";
import type { ScreenProps } from "../../widgets/frame";
import { Avatar } from "../../widgets/Avatar";
import { PageHeader } from "../../widgets/PageHeader";
import { Sheet } from "../../widgets/Sheet";
import { GroupBuilder } from "../groups/GroupBuilder";
import type { UserHit } from "./contactsApi";
import { displayName, showsNoUser } from "./contactsRules";
import { indexGroups } from "./friendIndex";
import { useContactLists } from "./useContactLists";
import { useUserSearch } from "./useUserSearch";

export function ContactsTab({ shell, addFriend = 0 }: ScreenProps & { addFriend?: number }) {
  const { friends, requests, reload } = useContactLists();
  const search = useUserSearch();
  // The header's ＋ leads here: the add-friend field at the top takes the focus.
  const addInput = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (addFriend > 0) addInput.current?.focus();
  }, [addFriend]);
  // Requests being answered, and people asked to be friends this visit (their row says so).
  const [answering, setAnswering] = useState<ReadonlySet<number>>(new Set());
  const [sending, setSending] = useState<ReadonlySet<string>>(new Set());
  const [sent, setSent] = useState<ReadonlySet<string>>(new Set());
  const pending = useRef(new Set<string>());
  const [card, setCard] = useState<Friend | null>(null);
  const [builder, setBuilder] = useState(false);
  const [picked, setPicked] = useState<string[]>([]);
  const [groupName, setGroupName] = useState("");

  const answer = async (r: FriendRequest, accept: boolean) => {
    const key = `req:${r.id}`;
    if (pending.current.has(key)) return;
    pending.current.add(key);
    setAnswering((s) => new Set(s).add(r.id));
    try {
      await host.respondFriendRequest(r.id, accept);
      reload();
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
    } finally {
      pending.current.delete(key);
      setAnswering((s) => without(s, r.id));
    }
  };

  const add = async (hit: UserHit) => {
    const key = `add:${hit.id}`;
    if (pending.current.has(key)) return;
    pending.current.add(key);
    setSending((s) => new Set(s).add(hit.id));
    try {
      await host.sendFriendRequest(hit.id, "");
      setSent((s) => new Set(s).add(hit.id));
      showToast(t("friends.sentHint"));
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
    } finally {
      pending.current.delete(key);
      setSending((s) => without(s, hit.id));
    }
  };

  const tapFriend = (f: Friend) => {
    if (!builder) return setCard(f);
    setPicked((p) => (p.includes(f.user_id) ? p.filter((id) => id !== f.user_id) : [...p, f.user_id]));
  };

  return (
    <div className="plain-screen contacts">
      <PageHeader title={t("contacts.title")}>
        {/* Drawn as a line icon: desktop fonts rarely hold the "⛶" glyph. */}
        <button
          type="button"
          className="icon-btn"
          title={t("qrcode.scan")}
          aria-label={t("qrcode.scan")}
          onClick={() => shell.openLayer("scanner")}
        >
          <ScanIcon />
        </button>
      </PageHeader>
      <div className="contacts-body">
        <section aria-label={t("contacts.addFriend")}>
          <h2 className="section-label">{t("contacts.addFriend")}</h2>
          <div className="user-search">
            <input
              ref={addInput}
              className="input"
              value={search.text}
              placeholder={t("contacts.searchPh")}
              aria-label={t("contacts.searchPh")}
              onChange={(e) => search.setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.nativeEvent.isComposing) search.search();
              }}
            />
            <button type="button" className="btn-primary" disabled={search.searching} onClick={search.search}>
              {search.searching ? "…" : t("contacts.search")}
            </button>
          </div>
          {search.error && <div className="search-error">{search.error}</div>}
          {showsNoUser(search) && <div className="empty-line">{t("contacts.noUser")}</div>}
          {search.results.map((hit) => (
            <div key={hit.id} className="contact-row">
              <Avatar name={displayName(hit) || null} fallbackKey={hit.id} size={40} />
              <span className="contact-text">
                <span className="contact-name">{displayName(hit)}</span>
                <span className="contact-line">@{hit.username}</span>
              </span>
              {sent.has(hit.id) ? (
                <span className="sent-mark" role="status">
                  {t("friends.sent")}
                </span>
              ) : (
                <button type="button" className="btn-small" disabled={sending.has(hit.id)} onClick={() => void add(hit)}>
                  {t("contacts.addBtn")}
                </button>
              )}
            </div>
          ))}
          <div className="tip-line">{t("contacts.tip")}</div>
          <button type="button" className="contact-row entry-row" onClick={() => shell.openScreen("nearby")}>
            <span className="entry-disc" style={{ background: "#3b82f6" }}>
              📍
            </span>
            <span className="contact-text">
              <span className="contact-name">{t("nearby.title")}</span>
              <span className="contact-line">{t("nearby.hint")}</span>
            </span>
          </button>
        </section>
        {requests.length > 0 && (
          <section aria-label={t("contacts.newFriends")}>
            <h2 className="section-label">{countLabel(t("contacts.newFriends"), requests.length)}</h2>
            {requests.map((r) => (
              <RequestRow key={r.id} r={r} busy={answering.has(r.id)} onAnswer={(accept) => void answer(r, accept)} />
            ))}
          </section>
        )}
        <section aria-label={t("contacts.myFriends")}>
          <h2 className="section-label">{countLabel(t("contacts.myFriends"), friends.length)}</h2>
          {builder && (
            <GroupBuilder
              picked={picked}
              name={groupName}
              onName={setGroupName}
              onCancel={() => setBuilder(false)}
              onCreated={(convId) => {
                setBuilder(false);
                setPicked([]);
                setGroupName("");
                shell.openConversation(convId);
              }}
            />
          )}
          {friends.length > 0 ? (
            <>
              {!builder && (
                <button type="button" className="contact-row entry-row" onClick={() => setBuilder(true)}>
                  <span className="entry-disc brand">👥</span>
                  <span className="contact-text">
                    <span className="contact-name">{t("contacts.startGroup")}</span>
                    <span className="contact-line">{t("contacts.groupHint")}</span>
                  </span>
                </button>
              )}
              <FriendList friends={friends} builder={builder} picked={picked} onTap={tapFriend} />
            </>
          ) : (
            <div className="empty-line">{t("contacts.noFriendYet")}</div>
          )}
        </section>
      </div>
      {card && (
        <FriendCard
          friend={card}
          onClose={() => setCard(null)}
          onChat={() => {
            setCard(null);
            shell.openChatWithUser(card.user_id);
          }}
          onProfile={() => {
            setCard(null);
            shell.openProfile(card.user_id);
          }}
        />
      )}
    </div>
  );
}

function without<T>(set: ReadonlySet<T>, item: T): ReadonlySet<T> {
  const next = new Set(set);
  next.delete(item);
  return next;
}

function RequestRow({ r, busy, onAnswer }: { r: FriendRequest; busy: boolean; onAnswer: (accept: boolean) => void }) {
  const name = displayName(r);
  return (
    <div className="contact-row">
      <Avatar name={name || null} fallbackKey={String(r.from_uid ?? r.id)} size={40} />
      <span className="contact-text">
        <span className="contact-name">{name}</span>
        <span className="contact-line">{r.message || t("contacts.reqMsg")}</span>
      </span>
      <button type="button" className="btn-small" disabled={busy} onClick={() => onAnswer(true)}>
        {t("contacts.accept")}
      </button>
      <button type="button" className="btn-small secondary" disabled={busy} onClick={() => onAnswer(false)}>
        {t("contacts.reject")}
      </button>
    </div>
  );
}

interface FriendListProps {
  friends: Friend[];
  builder: boolean;
  picked: string[];
  onTap: (f: Friend) => void;
}

function FriendList({ friends, builder, picked, onTap }: FriendListProps) {
  const groups = indexGroups(friends);
  const headers = useRef(new Map<string, HTMLElement>());
  return (
    <div className="friend-list">
      {groups.map((g) => (
        <div key={g.letter} role="group" aria-label={g.letter}>
          <div
            className="index-header"
            ref={(el) => {
              if (el) headers.current.set(g.letter, el);
              else headers.current.delete(g.letter);
            }}
          >
            {g.letter}
          </div>
          {g.friends.map((f) => {
            const name = displayName(f);
            const isPicked = picked.includes(f.user_id);
            return (
              <button
                key={f.user_id}
                type="button"
                className="contact-row friend-row"
                data-user-id={f.user_id}
                aria-pressed={builder ? isPicked : undefined}
                onClick={() => onTap(f)}
              >
                {builder && <span className={`check${isPicked ? " on" : ""}`}>{isPicked ? "✓" : ""}</span>}
                <Avatar name={name || null} fallbackKey={f.user_id} url={f.avatar_url} size={40} />
                <span className="contact-name">{name}</span>
              </button>
            );
          })}
        </div>
      ))}
      {groups.length >= 2 && (
        <nav className="index-bar" aria-label={t("contacts.myFriends")}>
          {groups.map((g) => (
            <button
              key={g.letter}
              type="button"
              onClick={() => headers.current.get(g.letter)?.scrollIntoView({ behavior: "smooth", block: "start" })}
            >
              {g.letter}
            </button>
          ))}
        </nav>
      )}
    </div>
  );
}

function FriendCard({ friend, onClose, onChat, onProfile }: { friend: Friend; onClose: () => void; onChat: () => void; onProfile: () => void }) {
  const name = displayName(friend);
  return (
    <Sheet onClose={onClose} className="friend-card">
      <Avatar name={name || null} fallbackKey={friend.user_id} size={72} />
      <div className="friend-card-name">{name || t("contacts.unnamed")}</div>
      <button type="button" className="btn-primary" autoFocus onClick={onChat}>
        {t("contacts.chatWith")}
      </button>
      <button type="button" className="btn-secondary" onClick={onProfile}>
        {t("profile.title")}
      </button>
    </Sheet>
  );
}
