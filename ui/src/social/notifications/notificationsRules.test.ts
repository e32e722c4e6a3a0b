import { setLanguage, t } from "../../base/i18n";
import type { Notification } from "./notificationsApi";
import { isWebAddress, markedRead, rowBadge, shownTitle, timeLine, unreadAfterRead } from "./notificationsRules";

const item = (id: number, over: Partial<Notification> = {}): Notification => ({
  id,
  kind: "system",
  title: "",
  text: "",
  image_url: "",
  target_url: "",
  read: false,
  created_at: "",
  ...over,
});

// A local time as the service's ISO text, so the cases hold in any time zone.
const at = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo - 1, d, h, mi).toISOString();

beforeEach(() => setLanguage("en-US"));
afterAll(() => setLanguage("system"));

describe("notification rules", () => {
  it.each([
    ["ad without a title", { kind: "ad" }, "Ad"],
    ["announcement without a title", { kind: "system" }, "Vorn"],
    ["unknown kind without a title", { kind: "" }, "Vorn"],
    ["ad with a title", { kind: "ad", title: "Sale" }, "Sale"],
    ["announcement with a title", { title: "Maintenance" }, "Maintenance"],
  ])("%s shows %j", (_name, over, title) => {
    expect(shownTitle(item(1, over), t)).toBe(title);
  });

  it.each([
    ["with a web address", "https://vorn.example/n/1", "2026-03-04 05:06 · Tap to view"],
    ["without an address", "", "2026-03-04 05:06"],
    ["with an address that will not open", "javascript:alert(1)", "2026-03-04 05:06"],
  ])("time line %s", (_name, target_url, line) => {
    expect(timeLine(item(1, { created_at: at(2026, 3, 4, 5, 6), target_url }), t)).toBe(line);
  });

  it("leaves out an unreadable time instead of leading with the separator", () => {
    expect(timeLine(item(1, { created_at: "", target_url: "https://x.example" }), t)).toBe("Tap to view");
  });

  it.each([
    ["https://vorn.example/news?id=1", true],
    ["HTTP://vorn.example", true],
    ["  https://vorn.example  ", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["vorn://settings", false],
    ["/news/1", false],
    ["https://", false],
    ["", false],
  ])("%j opens: %s", (url, ok) => {
    expect(isWebAddress(url)).toBe(ok);
  });

  it.each([
    ["the only unread one", [item(1)], 1, 0],
    ["one of three unread", [item(1), item(2), item(3, { read: true }), item(4)], 2, 2],
    ["an item already read", [item(1, { read: true }), item(2)], 1, 1],
    ["an id no longer listed", [item(1), item(2)], 9, 2],
  ])("reading %s leaves the others' count", (_name, list, id, count) => {
    expect(unreadAfterRead(list, id)).toBe(count);
    expect(markedRead(list, id).filter((n) => !n.read)).toHaveLength(count);
  });

  it.each([
    [0, null],
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [250, "99+"],
  ])("%i unread gives the row badge %j", (unread, text) => {
    expect(rowBadge(unread)).toBe(text);
  });
});
