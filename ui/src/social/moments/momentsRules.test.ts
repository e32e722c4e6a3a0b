import { translate } from "../../base/i18n";
import type { Moment } from "./momentsApi";
import {
  appendImages,
  cacheKey,
  canPublish,
  commentLabel,
  gridColumns,
  likeLabel,
  mergePage,
  nextBeforeId,
  pickBatch,
  readCachedPage,
  relativeTime,
  withLike,
} from "./momentsRules";

const moment = (id: number, over: Partial<Moment> = {}): Moment => ({
  id,
  author: { id: "7", username: "bob", nickname: "Bob", avatar_url: "" },
  content: `post ${id}`,
  images: [],
  created_at: "2026-05-01T10:00:00Z",
  liked: false,
  like_count: 0,
  comment_count: 0,
  ...over,
});
const ids = (list: Moment[]) => list.map((m) => m.id);

describe("the cache of each view's first page", () => {
  it.each([
    [{ mine: false, authorId: null }, "moments_cache"],
    [{ mine: true, authorId: null }, "moments_cache_mine"],
    [{ mine: false, authorId: "42" }, "moments_cache_a_42"],
    // The author view keeps its own key whatever the Mine toggle says.
    [{ mine: true, authorId: "42" }, "moments_cache_a_42"],
  ])("%j is kept under %s", (view, key) => {
    expect(cacheKey(view)).toBe(key);
  });

  it.each([
    ["absent", null],
    ["not JSON", "{moments:"],
    ["a list", "[1,2]"],
    ["an empty page", '{"moments":[],"has_more":true}'],
    ["moments that are not a list", '{"moments":{"id":1}}'],
    ["only moments without an id", '{"moments":[{"content":"x"}]}'],
  ])("shows nothing when the cache is %s", (_what, raw) => {
    expect(readCachedPage(raw)).toBeNull();
  });

  it("reads back a stored page with its has_more, leaving out entries it cannot use", () => {
    const raw = JSON.stringify({ moments: [moment(5), { id: "x" }, moment(3)], has_more: true });
    const page = readCachedPage(raw)!;
    expect(ids(page.moments)).toEqual([5, 3]);
    expect(page.has_more).toBe(true);
    expect(page.moments[0]).toEqual(moment(5));
  });
});

describe("joining pages", () => {
  it("lets a first page replace the list and appends later ones", () => {
    const shown = [moment(9), moment(8)];
    expect(ids(mergePage(shown, [moment(12), moment(11)], true))).toEqual([12, 11]);
    expect(ids(mergePage(shown, [moment(7), moment(6)], false))).toEqual([9, 8, 7, 6]);
  });

  it("never shows a moment twice when a page overlaps what is shown or repeats itself", () => {
    const shown = [moment(9), moment(8), moment(7)];
    const overlapping = [moment(8, { like_count: 4 }), moment(7), moment(6), moment(6)];
    const merged = mergePage(shown, overlapping, false);
    expect(ids(merged)).toEqual([9, 8, 7, 6]);
    // What is shown stays as it is; the copy in the later page is dropped.
    expect(merged[1].like_count).toBe(0);
    expect(ids(mergePage([], [moment(3), moment(3)], true))).toEqual([3]);
  });

  it("asks for the page before the last shown moment", () => {
    expect(nextBeforeId([moment(9), moment(4)])).toBe(4);
    expect(nextBeforeId([])).toBeNull();
  });
});

describe("time labels", () => {
  const now = new Date(2026, 5, 15, 12, 0, 0);
  const ago = (s: number) => new Date(now.getTime() - s * 1000).toISOString();
  const en = (key: string, v?: Record<string, string | number>) => translate("en-US", key, v);
  const zh = (key: string, v?: Record<string, string | number>) => translate("zh-CN", key, v);

  it.each([
    [ago(59), "Just now", "刚刚"],
    [ago(-3600), "Just now", "刚刚"],
    [ago(60), "1m ago", "1分钟前"],
    [ago(3599), "59m ago", "59分钟前"],
    [ago(3600), "1h ago", "1小时前"],
    [ago(3 * 3600 + 59 * 60), "3h ago", "3小时前"],
    [ago(86399), "23h ago", "23小时前"],
    [new Date(2026, 0, 2, 9, 30).toISOString(), "Jan 2", "1月2日"],
    [new Date(2025, 11, 31, 23, 0).toISOString(), "Dec 31, 2025", "2025年12月31日"],
    ["not a time", "", ""],
  ])("%s reads %j in English and %j in Chinese", (ts, english, chinese) => {
    expect(relativeTime(ts, now, en)).toBe(english);
    expect(relativeTime(ts, now, zh)).toBe(chinese);
  });

  it("reads the service's zone-less times as UTC", () => {
    const created = new Date(now.getTime() - 5 * 60_000);
    const sqlite = created.toISOString().slice(0, 19).replace("T", " ");
    expect(relativeTime(sqlite, now, en)).toBe("5m ago");
  });
});

describe("pictures", () => {
  it.each([
    [0, 0],
    [1, 1],
    [2, 2],
    [4, 2],
    [5, 3],
    [9, 3],
  ])("%i pictures use %i columns", (n, cols) => {
    expect(gridColumns(n)).toBe(cols);
  });

  it.each([
    [12, 4, 5],
    [3, 0, 3],
    [12, 0, 9],
    [2, 8, 1],
    [1, 9, 0],
    [1, 11, 0],
  ])("of %i picked files with %i present, %i are taken", (picked, present, taken) => {
    const files = Array.from({ length: picked }, (_, i) => `f${i}`);
    expect(pickBatch(files, present)).toEqual(files.slice(0, taken));
  });

  it("keeps at most nine images, those present first", () => {
    const present = ["a", "b", "c", "d", "e", "f", "g"];
    expect(appendImages(present, ["h", "i", "j"])).toEqual([...present, "h", "i"]);
  });

  it.each([
    ["", ["/files/a.jpg"], true],
    ["  hi ", [], true],
    [" \n\t ", [], false],
    ["", [], false],
  ])("text %j with images %j may be published: %s", (text, images, ok) => {
    expect(canPublish(text, images)).toBe(ok);
  });
});

describe("likes and comments", () => {
  it("moves the count with the answered state and hides a count of zero", () => {
    const liked = withLike(moment(1, { like_count: 0 }), true);
    expect([liked.liked, liked.like_count, likeLabel(liked)]).toEqual([true, 1, "♥ 1"]);
    const unliked = withLike(liked, false);
    expect([unliked.liked, unliked.like_count, likeLabel(unliked)]).toEqual([false, 0, "♡"]);
    // The service's count wins over the local step; a repeated answer does not step twice.
    expect(withLike(moment(1, { like_count: 4 }), true, 9).like_count).toBe(9);
    expect(withLike(liked, true).like_count).toBe(1);
    expect(commentLabel(moment(1, { comment_count: 3 }))).toBe("💬 3");
    expect(commentLabel(moment(1))).toBe("💬");
  });
});
