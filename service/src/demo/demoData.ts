// Demo data for people running the client by hand, added once, to a fresh database only:
// accounts, friendships, a pending friend request, one-to-one chats and a group with a history
// of every message kind the client draws, and moments with pictures, likes and comments among
// friends. alice's friends spread over several index letters of the contacts tab, Chinese names
// and one starting with a digit included. The passwords are listed in service/README.md.
import { hashPassword } from "../store/auth";
import { createGroup, findOrCreateSingle } from "../store/conversations";
import { getMeta, setMeta, type DB } from "../store/db";
import { gradientPicture, makeChimeWav, type Rgb } from "./demoMedia";
import { storeFile } from "../store/files";
import { insertRequest, makeFriends, setRemark } from "../store/friends";
import { log } from "../http/log";
import { insertMessage } from "../store/messages";
import { insertMoment } from "../store/moments";
import { insertUser } from "../store/users";

export const DEMO_DATA_KEY = "demo_data";

type Who =
  | "alice"
  | "bob"
  | "carol"
  | "dave"
  | "amy"
  | "diana"
  | "zoe"
  | "zhangsan"
  | "lisi"
  | "sevenup"
  | "wangwu";

interface Account {
  password: string;
  nickname: string;
  phone: string;
  gender: string;
  region: string;
  signature: string;
}

const ACCOUNTS: Record<Who, Account> = {
  alice: {
    password: "alice123",
    nickname: "Alice Lin",
    phone: "13800000001",
    gender: "female",
    region: "Shanghai",
    signature: "Coffee first, code second.",
  },
  bob: {
    password: "bob12345",
    nickname: "Bob Chen",
    phone: "13800000002",
    gender: "male",
    region: "Hangzhou",
    signature: "Out on the trails most weekends",
  },
  carol: {
    password: "carol123",
    nickname: "Carol Wang",
    phone: "13800000003",
    gender: "female",
    region: "Beijing",
    signature: "📷 film & coffee",
  },
  dave: {
    password: "dave1234",
    nickname: "Dave Zhou",
    phone: "13800000004",
    gender: "male",
    region: "Shenzhen",
    signature: "",
  },
  amy: {
    password: "amy12345",
    nickname: "Amy Xu",
    phone: "13800000005",
    gender: "female",
    region: "Suzhou",
    signature: "Weekend baker 🥐",
  },
  diana: {
    password: "diana123",
    nickname: "Diana Zhao",
    phone: "13800000006",
    gender: "female",
    region: "Chengdu",
    signature: "Spicy food and long runs",
  },
  zoe: {
    password: "zoe12345",
    nickname: "Zoe Huang",
    phone: "13800000007",
    gender: "female",
    region: "Xiamen",
    signature: "",
  },
  zhangsan: {
    password: "zhangsan1",
    nickname: "张三",
    phone: "13800000008",
    gender: "male",
    region: "北京",
    signature: "今天也要加油",
  },
  lisi: {
    password: "lisi1234",
    nickname: "李四",
    phone: "13800000009",
    gender: "male",
    region: "广州",
    signature: "摄影 · 旅行",
  },
  sevenup: {
    password: "sevenup7",
    nickname: "7up",
    phone: "13800000010",
    gender: "other",
    region: "Hong Kong",
    signature: "Bubbles, always.",
  },
  wangwu: {
    password: "wangwu12",
    nickname: "王五",
    phone: "13800000011",
    gender: "male",
    region: "武汉",
    signature: "新朋友请多关照",
  },
};

/** One line of demo history; `ago` in minutes before start-up. */
interface Line {
  from: Who;
  ago: number;
  type?: string;
  text: string;
  media?: string;
  replyTo?: number; // index of an earlier line of the same chat
  burn?: boolean;
  edited?: boolean;
  recalled?: boolean;
  burned?: boolean;
}

const DAY = 24 * 60;
const location = (label: string, lat: number, lng: number) => JSON.stringify({ label, lat, lng });

const ALICE_BOB: Line[] = [
  { from: "bob", ago: 3 * DAY, text: "Hey Alice! Are you free this Saturday?" },
  { from: "alice", ago: 3 * DAY - 4, text: "Should be! What's the plan?" },
  { from: "bob", ago: 3 * DAY - 6, type: "image", text: "[图片]", media: "/files/demo-trail-map.png" },
  { from: "alice", ago: 3 * DAY - 9, text: "Looks great, count me in", replyTo: 2 },
  { from: "bob", ago: 2 * DAY, type: "voice", text: "3", media: "/files/demo-voice-note.wav" },
  {
    from: "bob",
    ago: 2 * DAY - 1,
    type: "file",
    text: "trail-checklist.txt · 1KB",
    media: "/files/demo-trail-checklist.txt",
  },
  { from: "alice", ago: 2 * DAY - 30, type: "location", text: location("West Lake, Hangzhou", 30.2431, 120.15) },
  { from: "alice", ago: DAY, text: "Oops, that was meant for another chat", recalled: true },
  { from: "bob", ago: DAY - 5, text: "See you at 8:00 at the north gate", edited: true },
  { from: "bob", ago: DAY - 6, text: "The spare key is under the blue pot", burn: true, burned: true },
  { from: "bob", ago: 10, text: "Gate code for the parking lot: 4821 🔐", burn: true },
  { from: "bob", ago: 8, text: "Don't forget sunscreen!" },
];

const ALICE_CAROL: Line[] = [
  { from: "carol", ago: 2 * DAY, text: "Alice, did you get the photos from the gallery opening?" },
  { from: "alice", ago: 2 * DAY - 3, text: "Not yet! Send them over 😊" },
  { from: "carol", ago: 45, type: "image", text: "[图片]", media: "/files/demo-gallery-photo.png" },
  { from: "carol", ago: 44, text: "That one's my favourite" },
];

const BOB_CAROL: Line[] = [
  { from: "carol", ago: 5 * DAY, text: "Bob, can I borrow your tent next month?" },
  { from: "bob", ago: 5 * DAY - 20, text: "Sure, just tell me the dates." },
];

const HIKERS: Line[] = [
  { from: "alice", ago: 4 * DAY, text: "Welcome to Weekend Hikers! 🥾" },
  { from: "bob", ago: 4 * DAY - 2, text: "Thanks for setting this up" },
  { from: "carol", ago: DAY + 60, type: "chain", text: "Saturday hike sign-up" },
  { from: "alice", ago: DAY + 50, type: "chain_item", text: "Alice - bringing snacks", replyTo: 2 },
  { from: "bob", ago: DAY + 40, type: "chain_item", text: "Bob - first-aid kit", replyTo: 2 },
  { from: "carol", ago: DAY + 30, type: "location", text: location("Jiuxi trailhead", 30.2075, 120.1197) },
  { from: "bob", ago: 120, type: "image", text: "[图片]", media: "/files/demo-summit-view.png" },
  { from: "carol", ago: 30, text: "Weather looks clear for Saturday ☀️" },
];

const CHECKLIST = "Trail checklist\n- water (2 l)\n- snacks\n- rain jacket\n- first-aid kit\n- head torch\n";

const MEDIA: { name: string; owner: Who; kind: string; data: () => Buffer }[] = [
  {
    name: "demo-trail-map.png",
    owner: "bob",
    kind: "image",
    data: () => gradientPicture(320, 240, [46, 125, 50], [200, 230, 201]),
  },
  {
    name: "demo-gallery-photo.png",
    owner: "carol",
    kind: "image",
    data: () => gradientPicture(240, 320, [233, 30, 99], [255, 224, 178]),
  },
  {
    name: "demo-summit-view.png",
    owner: "bob",
    kind: "image",
    data: () => gradientPicture(320, 200, [13, 71, 161], [255, 241, 118]),
  },
  { name: "demo-voice-note.wav", owner: "bob", kind: "voice", data: () => makeChimeWav(3) },
  {
    name: "demo-trail-checklist.txt",
    owner: "bob",
    kind: "file",
    data: () => Buffer.from(CHECKLIST, "utf8"),
  },
  {
    name: "demo-avatar-bob.png",
    owner: "bob",
    kind: "image",
    data: () => gradientPicture(96, 96, [59, 130, 246], [16, 185, 129]),
  },
];

/** Pictures for the moments feed: nine views for one post, and a few single ones. */
const RIDGE_COLOURS: [Rgb, Rgb][] = [
  [[27, 94, 32], [165, 214, 167]],
  [[1, 87, 155], [179, 229, 252]],
  [[230, 81, 0], [255, 224, 178]],
  [[74, 20, 140], [225, 190, 231]],
  [[0, 77, 64], [178, 223, 219]],
  [[136, 14, 79], [248, 187, 208]],
  [[62, 39, 35], [215, 204, 200]],
  [[13, 71, 161], [255, 241, 118]],
  [[183, 28, 28], [255, 205, 210]],
];

const MOMENT_MEDIA: { name: string; owner: Who; data: () => Buffer }[] = [
  ...RIDGE_COLOURS.map(([from, to], i) => ({
    name: `demo-moment-ridge-${i + 1}.png`,
    owner: "bob" as Who,
    data: () => gradientPicture(200, 200, from, to),
  })),
  { name: "demo-moment-gallery.png", owner: "carol", data: () => gradientPicture(240, 180, [49, 27, 146], [255, 213, 79]) },
  { name: "demo-moment-croissant-1.png", owner: "amy", data: () => gradientPicture(200, 200, [191, 54, 12], [255, 236, 179]) },
  { name: "demo-moment-croissant-2.png", owner: "amy", data: () => gradientPicture(200, 200, [121, 85, 72], [255, 224, 130]) },
  { name: "demo-moment-run.png", owner: "zhangsan", data: () => gradientPicture(180, 240, [0, 96, 100], [200, 230, 201]) },
];

/** A moment of the demo feed; `ago` in minutes; comments in order, `replyTo` an earlier index. */
interface DemoMoment {
  author: Who;
  ago: number;
  text: string;
  images: string[];
  likes: Who[];
  comments: { from: Who; text: string; replyTo?: number }[];
}

const picture = (name: string) => `/files/${name}`;

// Every like and comment comes from someone who can see the moment: its author's friends.
const MOMENTS: DemoMoment[] = [
  {
    author: "carol",
    ago: 3 * DAY,
    text: "Gallery opening last night 🎨 the light in that room!",
    images: [picture("demo-moment-gallery.png")],
    likes: ["alice", "bob"],
    comments: [
      { from: "alice", text: "Stunning! Sorry I missed it" },
      { from: "carol", text: "Come to the next one, it's in two weeks", replyTo: 0 },
    ],
  },
  {
    author: "bob",
    ago: DAY + 120,
    text: "Nine views from the ridge ⛰️",
    images: RIDGE_COLOURS.map((_, i) => picture(`demo-moment-ridge-${i + 1}.png`)),
    likes: ["alice", "carol"],
    comments: [
      { from: "carol", text: "Which trail is this?" },
      { from: "bob", text: "Jiuxi, the long loop", replyTo: 0 },
      { from: "alice", text: "Saturday, same route?" },
    ],
  },
  {
    author: "dave",
    ago: 6 * 60,
    text: "Hello from Shenzhen 👋",
    images: [],
    likes: ["carol"],
    comments: [],
  },
  {
    author: "alice",
    ago: 5 * 60,
    text: "Coffee first, code second ☕ The new espresso bar by the office is worth the queue.",
    images: [],
    likes: ["bob", "amy", "lisi"],
    comments: [
      { from: "amy", text: "Take me there!" },
      { from: "alice", text: "Tomorrow at 9?", replyTo: 0 },
    ],
  },
  {
    author: "amy",
    ago: 2 * 60,
    text: "Weekend baking: croissants 🥐",
    images: [picture("demo-moment-croissant-1.png"), picture("demo-moment-croissant-2.png")],
    likes: ["alice"],
    comments: [{ from: "alice", text: "Save me one!" }],
  },
  {
    author: "zhangsan",
    ago: 30,
    text: "今天也要加油 💪 晨跑 5 公里",
    images: [picture("demo-moment-run.png")],
    likes: ["alice", "lisi"],
    comments: [{ from: "lisi", text: "加油！" }],
  },
];

const minutesAgo = (now: number, ago: number) => new Date(now - ago * 60_000).toISOString();

const WHO = Object.keys(ACCOUNTS) as Who[];

async function hashDemoPasswords(): Promise<Record<Who, string>> {
  const hashes = await Promise.all(WHO.map((who) => hashPassword(ACCOUNTS[who].password)));
  return Object.fromEntries(WHO.map((who, i) => [who, hashes[i]])) as Record<Who, string>;
}

function addAccounts(db: DB, hashes: Record<Who, string>, now: number): Record<Who, number> {
  const ids = {} as Record<Who, number>;
  for (const who of WHO) {
    const a = ACCOUNTS[who];
    ids[who] = insertUser(db, {
      username: who,
      email: `${who}@vorn.example`,
      phone: a.phone,
      passwordHash: hashes[who],
      nickname: a.nickname,
      gender: a.gender,
      region: a.region,
      signature: a.signature,
      createdAt: minutesAgo(now, 30 * DAY),
    });
  }
  return ids;
}

/** Writes a chat's lines in time order, so ids grow with time as in real use. */
function addHistory(db: DB, convId: number, lines: Line[], ids: Record<Who, number>, now: number): number[] {
  const messageIds: number[] = [];
  for (const line of lines) {
    const row = insertMessage(db, {
      convId,
      senderId: ids[line.from],
      type: line.type ?? "text",
      content: line.text,
      mediaUrl: line.media ?? null,
      replyTo: line.replyTo === undefined ? null : messageIds[line.replyTo],
      burnAfterReading: line.burn ?? false,
      createdAt: minutesAgo(now, line.ago),
    });
    const later = minutesAgo(now, line.ago - 1);
    if (line.edited) db.prepare("UPDATE messages SET edited_at = ? WHERE id = ?").run(later, row.id);
    if (line.recalled) db.prepare("UPDATE messages SET recalled_at = ? WHERE id = ?").run(later, row.id);
    if (line.burned) {
      db.prepare("UPDATE messages SET burned_at = ?, content = '', media_url = NULL WHERE id = ?").run(later, row.id);
    }
    messageIds.push(row.id);
  }
  return messageIds;
}

/** Marks a chat as read by `who` up to and including line `index`. */
function readUpTo(db: DB, convId: number, userId: number, messageIds: number[], index: number): void {
  db.prepare("UPDATE conv_members SET last_read_id = ? WHERE conv_id = ? AND user_id = ?").run(
    messageIds[index],
    convId,
    userId,
  );
}

function addConversations(db: DB, ids: Record<Who, number>, now: number): void {
  const created = minutesAgo(now, 6 * DAY);
  const ab = findOrCreateSingle(db, ids.alice, ids.bob, created).id;
  const abIds = addHistory(db, ab, ALICE_BOB, ids, now);
  readUpTo(db, ab, ids.alice, abIds, 9);
  readUpTo(db, ab, ids.bob, abIds, abIds.length - 1);

  const ac = findOrCreateSingle(db, ids.alice, ids.carol, created).id;
  const acIds = addHistory(db, ac, ALICE_CAROL, ids, now);
  readUpTo(db, ac, ids.alice, acIds, 1);
  readUpTo(db, ac, ids.carol, acIds, acIds.length - 1);

  const bc = findOrCreateSingle(db, ids.bob, ids.carol, created).id;
  const bcIds = addHistory(db, bc, BOB_CAROL, ids, now);
  readUpTo(db, bc, ids.bob, bcIds, bcIds.length - 1);
  readUpTo(db, bc, ids.carol, bcIds, bcIds.length - 1);

  const group = createGroup(db, ids.alice, "Weekend Hikers", [ids.bob, ids.carol], created);
  db.prepare("UPDATE conversations SET announcement = ? WHERE id = ?").run(
    "Saturday hike: meet at the north gate at 8:00. Bring water and a rain jacket.",
    group,
  );
  const groupIds = addHistory(db, group, HIKERS, ids, now);
  readUpTo(db, group, ids.alice, groupIds, 6);
  readUpTo(db, group, ids.bob, groupIds, 6);
  readUpTo(db, group, ids.carol, groupIds, groupIds.length - 1);
}

function addFriends(db: DB, ids: Record<Who, number>, now: number): void {
  const since = minutesAgo(now, 20 * DAY);
  makeFriends(db, ids.alice, ids.bob, since);
  makeFriends(db, ids.alice, ids.carol, since);
  makeFriends(db, ids.bob, ids.carol, since);
  makeFriends(db, ids.carol, ids.dave, since);
  // alice's contacts tab: friends under A, B, C, D, Z and "#" (Chinese names, a leading digit).
  for (const who of ["amy", "diana", "zoe", "zhangsan", "lisi", "sevenup"] as const) {
    makeFriends(db, ids.alice, ids[who], minutesAgo(now, 10 * DAY));
  }
  makeFriends(db, ids.zhangsan, ids.lisi, since);
  setRemark(db, ids.alice, ids.lisi, "Li Si (photo club)");
  // wangwu is nobody's friend yet: someone to find by search or phone and add.
  // The one pending request to alice stays dave's.
  insertRequest(db, ids.dave, ids.alice, "Hi Alice, it's Dave from the hiking club", minutesAgo(now, 90));
}

function addMoments(db: DB, ids: Record<Who, number>, now: number): void {
  const like = db.prepare("INSERT INTO moment_likes (moment_id, user_id, created_at) VALUES (?, ?, ?)");
  const comment = db.prepare(
    `INSERT INTO moment_comments (moment_id, author_id, content, reply_to_comment_id, reply_to_user_id, created_at)
     VALUES (?, ?, ?, ?, ?, ?)`,
  );
  for (const m of MOMENTS) {
    const id = insertMoment(db, { authorId: ids[m.author], content: m.text, images: m.images, createdAt: minutesAgo(now, m.ago) });
    m.likes.forEach((who, i) => like.run(id, ids[who], minutesAgo(now, m.ago - 5 - i)));
    const commentIds: number[] = [];
    m.comments.forEach((c, i) => {
      const replyTo = c.replyTo === undefined ? null : commentIds[c.replyTo];
      const replyToUser = c.replyTo === undefined ? null : ids[m.comments[c.replyTo].from];
      const at = minutesAgo(now, m.ago - 10 - i * 3);
      commentIds.push(Number(comment.run(id, ids[c.from], c.text, replyTo, replyToUser, at).lastInsertRowid));
    });
  }
}

function addMedia(db: DB, ids: Record<Who, number>): void {
  for (const m of MEDIA) storeFile(db, { name: m.name, ownerId: ids[m.owner], kind: m.kind, data: m.data() });
  for (const m of MOMENT_MEDIA) storeFile(db, { name: m.name, ownerId: ids[m.owner], kind: "image", data: m.data() });
  db.prepare("UPDATE users SET avatar_url = ? WHERE id = ?").run("/files/demo-avatar-bob.png", ids.bob);
}

/** Adds the demo data unless this database has ever had it (or was reset). */
export async function addDemoDataOnce(db: DB): Promise<boolean> {
  if (getMeta(db, DEMO_DATA_KEY) !== null) return false;
  if (db.prepare("SELECT 1 FROM users LIMIT 1").get()) {
    setMeta(db, DEMO_DATA_KEY, "skipped");
    return false;
  }
  const hashes = await hashDemoPasswords();
  const now = Date.now();
  // Everything in one transaction: an interrupted start leaves no half demo.
  db.transaction(() => {
    const ids = addAccounts(db, hashes, now);
    addMedia(db, ids);
    addFriends(db, ids, now);
    addConversations(db, ids, now);
    addMoments(db, ids, now);
    setMeta(db, DEMO_DATA_KEY, "added");
  })();
  log(`demo data added: accounts ${WHO.join(", ")} (passwords in service/README.md)`);
  return true;
}
