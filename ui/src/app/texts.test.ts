// The merged tables: what each owner's texts file gives must add up to the whole set the screens
// use, in both languages, with no key given by two owners.
import { addTexts, tables, type Lang } from "../base/i18n";
import { AREAS } from "./areas";

// Every key the screens use, by section; both tables must hold each one.
const KEY_LIST: Record<string, string> = {
  tab: "chats contacts moments me",
  login: "identifier username emailOptional emailRequired emailCode sendCode emailInvalid password signIn signUp noAccount hasAccount",
  contacts: "title newFriends myFriends addFriend startGroup groupHint searchPh search noUser reqMsg accept reject addBtn sent chatWith minChars tip invite noFriendYet unnamed groupNamePh picked createGroup pickAtLeast",
  chat: "searchHistory searchPh noResult clearHistory clearHistoryConfirm blockFriend blockConfirm kindAll kindImage kindVoice kindLink inputPh recording send typing groupInfoHint loadMore recallOwn recallOther recalledBy copy quote recall imgProcessing voiceSending imgFail voiceFail micDenied you title recallFail member imageTag voiceTag peer members addMember leaveGroup newGroupName save noInviteable fileTooBig fileUploading myLoc locating locManual chainAdd chainTitle chainPh linkCopied",
  conv: "searchPh noConv noResult chats messages pin unpin mute unmute unnamed placeholder weekdays",
  day: "today yesterday",
  moments: "title all mine empty justNow minAgo hourAgo delete confirmDel opFail delFail comments noComments commentPh replyPh reply send compose thoughts cancel publish emptyPost publishing picFail loadMore loading taSuffix taEmpty detail like image addImage removeImage date dateYear",
  me: "title moments checkUpdate logout updChecking updFound updNow updLatest updFail language langSystem langZh langEn clearCache favorites clearCacheWithSize clearCacheConfirm clearCacheFail reloginConfirm updInstalling updRestart logoutConfirm",
  common: "ok cancel group save saving saveFailed avatarFail localDb pressAgain send back",
  nearby: "title enable enableHint empty sayHi clear hint loading refresh confirmEnable confirmClear locating locFail checkPermission hiMessage hiSent sendFail clearFail",
  profile: "title avatar name vornId vornIdLine nicknameLine gender region phone signature unset unbound copied copy close editName editSignature editRegion pickGender regionPh rebindHint moments sendMessage remarkPlaceholder",
  gender: "male female secret",
  qrcode: "card scan scanHint manualHint manualPh go add sent invalid rotate",
  plus: "album camera file burn location chain",
  group: "invite inviteTitle inviteCopyLink inviteCopyText inviteApproval inviteText joinGroup joinPending joinAlready joined membersCount needApprovalTag announcement announcementSet announcementEdit milestoneHint polls pollLockedShort pollLocked createPoll pollQuestion pollOptions pollMultiple pollCreate pollVotes pollClosed pollClose joinRequests approve reject kick kickConfirm transfer transferConfirm leaveNextOwner leaveLast renameFail addFail leaveFail inviteFail inviteInvalid joinFail pollCreateFail voteFail",
  image: "unknownType undecodable badSize encodeFail",
  fav: "title empty remove more unknown fromChat fromMoments removeFail",
  notif: "title markAll empty adTag tapToOpen",
  svc: "timedOut uploadStalled uploading retry",
  friends: "sent sentHint remove removeConfirm removed blockedTitle blockedEmpty unblock unblockConfirm unblocked requestsBadge retry",
  chatList: "delete deleteConfirm deleteAction pollTag recalledTag burnedTag burnTag",
  svcErr: "lead wrongLogin unauthorized userNotFound usernameTaken emailTaken badEmail wrongCode codeExpired alreadyFriends addSelf cannotAdd requestAnswered remarkFriendsOnly blockSelf chatSelf convNotFound notMember groupNotFound alreadyInGroup inviteNotFound codeNoUser friendsOnlyGroup pollClosed recallLate emptyMessage emptyNickname shareLocationFirst emptyMoment emptyUpload",
  ui: "chatMenu messageMenu cancelReply emoji attach voice messageInput expand unread loading connecting clearSearch burned messages profileOf sending sent alreadyFav favorited favFail forwarded forwardFail copied favorite forward noConv unnamedConv close sessionExpired signInFirst notSignedIn renderError uploadFail loadFail",
  ai: "title provider groupCN groupINTL groupCUSTOM applyKey noListHint aggregateHint mainlandHint baseUrl apiKey apiKeyPh keySavedHint keyPresent keyClear model modelPh fetchModels loading privacy errGeneric saved keyCleared modelsFetched testOk testing save saving test inputPh thinking copy useIt summarizeUnread summarizeConv explain translate polish groupNotice sysSummarize sysExplain sysTranslate sysPolish",
};
const KEYS: readonly string[] = Object.entries(KEY_LIST).flatMap(([section, members]) =>
  members.split(" ").map((m) => `${section}.${m}`),
);

const keys = (lang: Lang) => Object.entries(tables[lang]).flatMap(([s, m]) => Object.keys(m).map((k) => `${s}.${k}`)).sort();

it("keeps the two tables on the same key set", () => {
  expect(keys("en-US")).toEqual(keys("zh-CN"));
  expect(keys("zh-CN")).toHaveLength(426);
});

it.each(["zh-CN", "en-US"] as const)("%s holds a text for every listed key", (lang) => {
  const missing = KEYS.filter((k) => {
    const [s, m] = k.split(".");
    const v = tables[lang][s]?.[m];
    return !(typeof v === "string" ? v.trim() : Array.isArray(v) && v.length === 7);
  });
  expect(missing).toEqual([]);
  expect(KEYS).toHaveLength(424);
});

it("writes every placeholder one way", () => {
  const single = keys("zh-CN").flatMap((k) => {
    const [s, m] = k.split(".");
    return (["zh-CN", "en-US"] as const).filter((lang) => /(^|[^{])\{\w+\}/.test(String(tables[lang][s][m]))).map((lang) => `${lang} ${k}`);
  });
  expect(single).toEqual([]);
});

it("refuses a key a second owner gives, and takes the same owner's texts once", () => {
  const chat = AREAS.find((row) => row.area === "chat")!.texts!;
  expect(() => addTexts(chat)).not.toThrow();
  const copy = { "zh-CN": { chat: { send: "发送" } }, "en-US": { chat: { send: "Send" } } };
  expect(() => addTexts(copy)).toThrow("chat.send");
});
