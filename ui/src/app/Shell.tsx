import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { host, type Conversation } from "../host/bridge";
import { openChatWithUser } from "../social/contacts/openChat";
import { NoticeBanner } from "../social/notifications/NoticeBanner";
import { fetchNotifications } from "../social/notifications/notificationsApi";
import { useDeepLinks, type JoinRequest } from "../social/profile/useDeepLinks";
import { currentUser, forceRelogin, type User } from "../service/session";
import { backStack, makeBackHandler, makeEscapeHandler, PRESS_AGAIN_MS, type BackView } from "../base/back";
import { ConvList } from "../social/chat/ConvList";
import { on, readNotice, type AdminNotice } from "../host/events";
import { showsFirstScreen, useFirstScreenPicture } from "./firstScreen";
import { countLabel, t } from "../base/i18n";
import { PlusIcon } from "../widgets/icons";
import { LAYERS } from "./areas";
import { Nav } from "./Nav";
import { isMobile, screenRow } from "./screens";
import type { LayerName, NotifCount, Screen, ShellActions } from "../widgets/frame";
import { SignIn } from "./SignIn";
import { useBoot, type BootAnswers } from "./useBoot";
import { useLang } from "../base/useLang";
import { useNarrow } from "../base/useNarrow";
import { useSession } from "./useSession";
import { STALE, useLatest } from "../base/useLatest";
import { Confirms } from "../widgets/Confirm";
import { Toasts } from "../widgets/Toast";

declare global {
  interface Window {
    __androidBack?: () => boolean;
  }
}

// The first screen is the list: the chat's code (messages, composer, group sheets) loads when a
// conversation is first opened.
const ChatView = lazy(() => import("../social/chat/ChatView").then((m) => ({ default: m.ChatView })));

export const NOTICE_MS = 6000;

export function unreadTotal(list: { unread: number; muted: boolean }[]): number {
  return list.reduce((n, c) => (c.muted ? n : n + (c.unread > 0 ? c.unread : 0)), 0);
}

// Operator notices: a banner for 6 s; the service's unread count is asked again.
function useNotice(onNotice: () => void): [AdminNotice | null, (n: AdminNotice | null) => void] {
  const [notice, setNotice] = useState<AdminNotice | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(onNotice);
  latest.current = onNotice;
  useEffect(() => {
    const unsubscribe = on("admin-notice", (payload) => {
      setNotice(readNotice(payload));
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setNotice(null), NOTICE_MS);
      latest.current();
    });
    return () => {
      unsubscribe();
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);
  return [notice, setNotice];
}

interface SignedInProps {
  user: User;
  // The stored conversations read at start, so the first drawing of the list is complete.
  stored: Conversation[] | null;
  onLogout: () => void;
  onUserChanged: (user: User) => void;
  notifRefresh: { current: () => void };
  join: JoinRequest;
  // Filled while signed in with what the back press walks; the shell's handler reads it.
  backView: { current: BackView | null };
  showToast: () => void;
}

function SignedIn({ user, stored, onLogout, onUserChanged, notifRefresh, join, backView, showToast }: SignedInProps) {
  const [screen, setScreen] = useState<Screen>("chats");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [layers, setLayers] = useState<Partial<Record<LayerName, string>>>({});
  const [convSearch, setConvSearch] = useState("");
  const [unreadNotifs, setUnreadNotifs] = useState(0);
  const [author, setAuthor] = useState<User | null>(null);
  const [addFriend, setAddFriend] = useState(0);
  // How the open chat was opened: from the keyboard its composer takes the focus; from a search
  // hit it opens at that message.
  const [opening, setOpening] = useState<{ byKey: boolean; messageId: number | null; n: number }>({ byKey: false, messageId: null, n: 0 });
  const select = useCallback((id: string, byKey = false, messageId: number | null = null) => {
    setOpening((o) => ({ byKey, messageId, n: o.n + 1 }));
    setSelectedId(id);
  }, []);
  const session = useSession(user.id, selectedId, stored);
  const [reading, setReading] = useState(false);
  const { friends } = session;
  // The conversation being read shows no unread count while the service catches up.
  const conversations = useMemo(
    () => (reading && selectedId ? session.conversations.map((c) => (c.id === selectedId && c.unread ? { ...c, unread: 0 } : c)) : session.conversations),
    [reading, selectedId, session.conversations],
  );
  const narrow = useNarrow();
  const shellRef = useRef<HTMLDivElement>(null);
  useFirstScreenPicture(
    shellRef,
    showsFirstScreen({ screen, selectedId, layersOpen: Object.keys(layers).length > 0, search: convSearch, loaded: session.loaded }),
  );

  // The badge asks again at sign-in, after an operator notice and on every new notification the
  // service pushes; the newest answer wins.
  const notifLoad = useLatest();
  const refreshNotifCount = useCallback(() => {
    notifLoad.run((signal) => fetchNotifications(signal)).then((a) => a !== STALE && setUnreadNotifs(a.unread), () => {});
  }, [notifLoad]);
  useEffect(() => {
    refreshNotifCount();
    notifRefresh.current = refreshNotifCount;
    const unsubscribe = on("notification-new", refreshNotifCount);
    return () => {
      unsubscribe();
      notifRefresh.current = () => {};
    };
  }, [user.id, refreshNotifCount, notifRefresh]);

  const closeLayer = useCallback((name: LayerName) => setLayers(({ [name]: _, ...rest }) => rest), []);
  const { code: joinCode, taken: joinTaken } = join;
  useEffect(() => {
    if (joinCode === null) return;
    setLayers((l) => ({ ...l, joinGroup: joinCode }));
    joinTaken();
  }, [joinCode, joinTaken]);
  const notifs = useMemo<NotifCount>(
    () => ({ unread: unreadNotifs, open: () => setLayers((l) => ({ ...l, notifications: "" })), set: setUnreadNotifs }),
    [unreadNotifs],
  );

  // Stable for the screens' effects; reads the latest state through refs where it must.
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;
  const logoutRef = useRef(onLogout);
  logoutRef.current = onLogout;
  const userChangedRef = useRef(onUserChanged);
  userChangedRef.current = onUserChanged;
  const shell = useMemo<ShellActions>(() => {
    const openConversation = (convId: string) => {
      setScreen("chats");
      // Selecting another conversation restarts the session work, which syncs and reloads; the
      // one already open is synced here.
      if (selectedRef.current === convId) host.syncAll().then(session.reload, () => {});
      setSelectedId(convId);
      session.reload();
    };
    return {
      openConversation,
      openChatWithUser: (userId) => void openChatWithUser(userId, openConversation, () => logoutRef.current()),
      openProfile: (userId) => setLayers((l) => ({ ...l, profile: userId })),
      openScreen: (s) => {
        if (s === "moments") setAuthor(null);
        setScreen(s);
      },
      openMoments: (a) => {
        setAuthor(a);
        setScreen("moments");
      },
      hasScreen: (s) => screenRow(s) !== undefined,
      openLayer: (name, arg = "") => setLayers((l) => ({ ...l, [name]: arg })),
      userChanged: (u) => userChangedRef.current(u),
      logout: () => logoutRef.current(),
    };
  }, [session.reload]);

  backView.current = {
    steps: [
      ...LAYERS.map((row) => ({ open: layers[row.name] !== undefined, close: () => closeLayer(row.name) })),
      { open: selectedId !== null, close: () => setSelectedId(null) },
      { open: screen === "moments" && author !== null, close: () => setAuthor(null) },
    ],
    onChats: screen === "chats",
    goChats: () => setScreen("chats"),
    showToast,
  };
  useEffect(() => {
    const escape = makeEscapeHandler(backStack, () => backView.current!);
    const onKey = (e: KeyboardEvent) => {
      // A layer that handled the key itself, or an input method finishing a word, keeps it.
      if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
      if (escape()) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [backView]);

  // A chat closed from the keyboard hands the focus back to its row in the list.
  const lastSelected = useRef<string | null>(null);
  useEffect(() => {
    const was = lastSelected.current;
    lastSelected.current = selectedId;
    if (selectedId !== null || was === null) return;
    const active = document.activeElement;
    if (active && active !== document.body) return;
    [...document.querySelectorAll<HTMLElement>(".conv-row")].find((el) => el.dataset.convId === was)?.focus();
  }, [selectedId]);

  useEffect(
    () => () => {
      backView.current = null;
    },
    [backView],
  );

  const pick = (s: Screen) => {
    setScreen(s);
    if (s === "chats") setSelectedId(null);
    if (s === "moments") setAuthor(null);
  };
  // A conversation opened before the list holds it (one just created) waits for the list to
  // learn its type and name; until then it is neither a group nor a one-to-one chat.
  const selected = session.conversations.find((c) => c.id === selectedId) ?? null;

  const sidePanel = (
    <section className="side-panel" aria-labelledby="side-logo">
      <div className="side-head">
        <h1 className="side-logo" id="side-logo">
          {friends.length > 0 ? countLabel("Vorn", friends.length) : "Vorn"}
        </h1>
        <button className="side-plus" type="button" title={t("contacts.addFriend")} aria-label={t("contacts.addFriend")} onClick={() => {
            pick("contacts");
            setAddFriend((n) => n + 1);
          }}>
          <PlusIcon />
        </button>
      </div>
      <ConvList
        conversations={conversations}
        selectedId={selectedId}
        onSelect={select}
        onOpenHit={(hit) => select(hit.conv_id, false, hit.id)}
        onDeleted={(id) => {
          if (selectedRef.current === id) setSelectedId(null);
        }}
        reload={session.reload}
        loading={!session.loaded}
        offline={session.offline}
        search={convSearch}
        setSearch={setConvSearch}
      />
    </section>
  );

  const main = (
    <main className={`main-area${isMobile && selectedId ? " open" : ""}`}>
      {selectedId ? (
        <Suspense fallback={null}>
          <ChatView
            convId={selectedId}
            convName={selected?.name ?? null}
            convType={selected?.type ?? null}
            memberCount={selected?.memberCount ?? 0}
            unread={selected?.unread ?? 0}
            user={user}
            onClose={() => setSelectedId(null)}
            onConversationsChanged={session.reload}
            onOpenProfile={shell.openProfile}
            onReading={setReading}
            opening={opening}
          />
        </Suspense>
      ) : (
        <div className="placeholder">{t("conv.placeholder")}</div>
      )}
    </main>
  );

  let content;
  const row = screenRow(screen);
  if (screen === "chats" || !row?.render) {
    // A narrow window shows the list or the open chat, never both; the chat's back control
    // returns to the list.
    content = isMobile || narrow ? (
      <>
        {!selectedId && sidePanel}
        {selectedId && main}
      </>
    ) : (
      <>
        {sidePanel}
        {main}
      </>
    );
  } else {
    content = <Suspense fallback={null}>{row.render({ user, shell, notifs, author, addFriend })}</Suspense>;
  }

  const nav = <Nav screen={screen} unread={unreadTotal(conversations)} requests={session.requests.length} onPick={pick} vertical={!isMobile} />;
  return (
    <div ref={shellRef} className={(isMobile ? "shell mobile" : "shell desktop") + (narrow ? " narrow" : "")}>
      {!isMobile && nav}
      {screen === "chats" || !row?.render ? (
        <div className="shell-content">{content}</div>
      ) : (
        <main className="shell-content">{content}</main>
      )}
      {isMobile && !(screen === "chats" && selectedId) && nav}
      {LAYERS.map((r) => {
        const arg = layers[r.name];
        return arg === undefined ? null : (
          <Suspense key={r.name} fallback={null}>
            {r.render(arg, { user, shell, notifs, author, close: () => closeLayer(r.name) })}
          </Suspense>
        );
      })}
    </div>
  );
}

// Signed out there is nothing to close: a back press asks for a second one to leave.
function signedOutView(showToast: () => void): BackView {
  return { steps: [], onChats: true, goChats: () => {}, showToast };
}

export function Shell({ boot }: { boot?: BootAnswers } = {}) {
  useLang();
  const [{ ready, bootError, user, conversations }, setUser] = useBoot(boot);
  const join = useDeepLinks(user !== null);

  const notifRefresh = useRef<() => void>(() => {});
  const [notice, setNotice] = useNotice(() => notifRefresh.current());
  useEffect(() => on("session-expired", () => void forceRelogin()), []);

  // Installed once for the page's whole life, signed in or not: the platform's back button
  // must work on the sign-in screen too. The walk reads the current view through refs.
  const [toast, setToast] = useState(false);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const backView = useRef<BackView | null>(null);
  const showToast = useCallback(() => {
    setToast(true);
    if (toastTimer.current) clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => setToast(false), PRESS_AGAIN_MS);
  }, []);
  useEffect(() => {
    window.__androidBack = makeBackHandler(backStack, () => backView.current ?? signedOutView(showToast));
    return () => {
      delete window.__androidBack;
      if (toastTimer.current) clearTimeout(toastTimer.current);
    };
  }, [showToast]);

  const logout = async () => {
    try {
      await host.logout();
    } catch (e) {
      window.alert(e instanceof Error ? e.message : String(e));
      return;
    }
    host.stopWs().catch(() => {});
    setUser(null);
  };

  const banner = notice && <NoticeBanner notice={notice} onClose={() => setNotice(null)} />;

  let body;
  // The same splash the page shows before the script runs, so start-up has no blank gap.
  if (!ready)
    body = (
      <div className="boot-splash" role="status">
        Vorn
      </div>
    );
  else if (bootError) body = <div className="boot-error">{bootError}</div>;
  else if (!user) body = <SignIn onDone={() => currentUser().then(setUser, () => {})} />;
  else
    body = (
      <SignedIn
        key={user.id}
        user={user}
        stored={conversations}
        onLogout={logout}
        onUserChanged={setUser}
        notifRefresh={notifRefresh}
        join={join}
        backView={backView}
        showToast={showToast}
      />
    );
  return (
    <>
      {body}
      {banner}
      <Toasts />
      <Confirms />
      {toast && <div className="toast">{t("common.pressAgain")}</div>}
    </>
  );
}
