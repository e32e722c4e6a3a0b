import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { BASE } from "../../service/api";
import { backStack } from "../../base/back";
import { setLanguage } from "../../base/i18n";
import { installFakeIpc } from "../../testFixtures";
import { NotificationCenter } from "./NotificationCenter";

const item = (id: number, over: Record<string, unknown> = {}) => ({
  id,
  kind: "system",
  title: `Notice ${id}`,
  text: `Body ${id}`,
  image_url: "",
  target_url: "",
  read: false,
  created_at: "2026-03-04 05:06:00",
  ...over,
});

// Service answers by method and path; every request is recorded. A thrown answer is a request
// that never got through.
function fakeService(answer: (req: string) => [number, unknown]) {
  const requests: string[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const req = `${init.method ?? "GET"} ${url.replace(/^https?:\/\/[^/]+/, "")}`;
    requests.push(req);
    const [status, body] = answer(req);
    return new Response(JSON.stringify(body), { status });
  });
  return requests;
}

const listOf = (notifications: unknown[], unread: number) => (req: string): [number, unknown] =>
  req === "GET /api/notifications" ? [200, { notifications, unread }] : [200, {}];

const settle = () => act(async () => {});
let ipc: ReturnType<typeof installFakeIpc>;
const alerts: string[] = [];
const opened: string[] = [];

function open() {
  const reported: number[] = [];
  let closed = 0;
  render(<NotificationCenter onClose={() => void closed++} onUnread={(n) => reported.push(n)} />);
  return { reported, closed: () => closed };
}

const markAll = () => screen.getByRole("button", { name: "Mark all read" }) as HTMLButtonElement;
const dots = () => document.querySelectorAll(".notif-dot").length;

beforeEach(() => {
  setLanguage("en-US");
  alerts.length = 0;
  opened.length = 0;
  ipc = installFakeIpc((cmd, args) => (cmd === "kv_get" && args.key === "token" ? "tk" : null));
  vi.stubGlobal("alert", (t: string) => alerts.push(t));
  vi.stubGlobal("open", (url: string) => (opened.push(url), null));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("notification centre", () => {
  it("reads the only unread item on a tap: reports 0, disables mark-all and opens its address", async () => {
    const requests = fakeService(listOf([item(5, { target_url: "https://vorn.example/n/5" }), item(6, { read: true })], 1));
    const { reported } = open();
    await settle();
    expect(screen.getByRole("dialog", { name: "🔔 Notifications" })).toBeTruthy();
    expect(reported).toEqual([1]);
    expect(markAll().disabled).toBe(false);
    expect(dots()).toBe(1);
    expect(screen.getByText(/· Tap to view$/)).toBeTruthy();

    fireEvent.click(screen.getByText("Notice 5").closest("button")!);
    // The address opens within the tap, before the service answers.
    expect(opened).toEqual(["https://vorn.example/n/5"]);
    await settle();
    expect(requests).toEqual(["GET /api/notifications", "POST /api/notifications/5/read"]);
    expect(reported).toEqual([1, 0]);
    expect(markAll().disabled).toBe(true);
    expect(dots()).toBe(0);
  });

  it("shows an ad without a title as the ad tag twice, an announcement without one as Vorn", async () => {
    fakeService(
      listOf(
        [
          item(1, { kind: "ad", title: "", image_url: "/files/ad.png", read: true }),
          item(2, { title: "", image_url: "https://cdn.example/x.png", read: true }),
        ],
        0,
      ),
    );
    open();
    await settle();
    const [ad, notice] = [...document.querySelectorAll(".notif-item")] as HTMLElement[];
    expect(ad.querySelector(".notif-icon")?.textContent).toBe("🈳");
    expect(ad.querySelector(".notif-title")?.textContent).toBe("Ad");
    expect(ad.querySelector(".notif-tag")?.textContent).toBe("Ad");
    expect(notice.querySelector(".notif-icon")?.textContent).toBe("📢");
    expect(notice.querySelector(".notif-title")?.textContent).toBe("Vorn");
    expect(notice.querySelector(".notif-tag")).toBeNull();
    // A path is the service host's; an absolute address stays as it is.
    expect(ad.querySelector("img")?.getAttribute("src")).toBe(`${BASE}/files/ad.png`);
    expect(notice.querySelector("img")?.getAttribute("src")).toBe("https://cdn.example/x.png");
    expect(markAll().disabled).toBe(true);
  });

  it.each([
    ["no address", ""],
    ["an address that is not a web address", "javascript:alert(1)"],
  ])("opens nothing for an item with %s and shows no tap hint", async (_name, target_url) => {
    const requests = fakeService(listOf([item(3, { target_url, read: true })], 0));
    open();
    await settle();
    expect(document.querySelector(".notif-time")?.textContent).not.toContain("·");
    fireEvent.click(screen.getByText("Notice 3").closest("button")!);
    await settle();
    expect(opened).toEqual([]);
    // Already read: nothing to tell the service.
    expect(requests).toEqual(["GET /api/notifications"]);
  });

  it("keeps everything as it was when mark-all fails, and marks all on the next try", async () => {
    let fail = true;
    const requests = fakeService((req) => {
      if (req === "POST /api/notifications/read-all" && fail) throw new TypeError("Failed to fetch");
      return listOf([item(1), item(2)], 2)(req);
    });
    const { reported } = open();
    await settle();
    fireEvent.click(markAll());
    expect(markAll().disabled).toBe(true);
    await settle();
    expect(alerts).toEqual(["Failed to fetch"]);
    expect(dots()).toBe(2);
    expect(reported).toEqual([2]);
    expect(markAll().disabled).toBe(false);

    fail = false;
    fireEvent.click(markAll());
    await settle();
    expect(requests.filter((r) => r.endsWith("read-all"))).toHaveLength(2);
    expect(dots()).toBe(0);
    expect(reported).toEqual([2, 0]);
    expect(markAll().disabled).toBe(true);
  });

  it.each([
    ["does not get through", () => {
      throw new TypeError("offline");
    }],
    ["is refused with 404", (): [number, unknown] => [404, { error: "no such notification" }]],
    ["fails with 500", (): [number, unknown] => [500, {}]],
  ])("leaves the item unread when its read %s, and still opens the address", async (_n, readAnswer) => {
    fakeService((req) => {
      if (req.endsWith("/read")) return readAnswer();
      return listOf([item(4, { target_url: "http://vorn.example" })], 1)(req);
    });
    const { reported } = open();
    await settle();
    fireEvent.click(screen.getByText("Notice 4").closest("button")!);
    await settle();
    expect(opened).toEqual(["http://vorn.example"]);
    expect(dots()).toBe(1);
    expect(reported).toEqual([1]);
    expect(alerts).toEqual([]);
  });

  it.each([
    ["the service's text", [500, { error: "notifications are down" }], "The service answered: notifications are down"],
    ["the fallback text", [502, {}], "Couldn't load"],
  ] as const)("shows a failed load with %s in place of the list", async (_name, reply, text) => {
    fakeService(() => [reply[0], reply[1]]);
    const { reported } = open();
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByText("No notifications")).toBeNull();
    expect(reported).toEqual([]);
    expect(markAll().disabled).toBe(true);
    // A try again that answers shows the list.
    fakeService(listOf([item(1)], 1));
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(screen.getByText("Notice 1")).toBeTruthy();
    expect(reported).toEqual([1]);
  });

  it.each([
    ["the service's text under the lead", [500, { error: "notifications are down" }], "服务返回错误：notifications are down"],
    ["the fallback alone", [502, {}], "加载失败"],
  ] as const)("shows a failed load on a Chinese screen with %s", async (_name, reply, text) => {
    setLanguage("zh-CN");
    fakeService(() => [reply[0], reply[1]]);
    open();
    await settle();
    expect(document.querySelector(".notif-error > div")?.textContent).toBe(text);
  });

  it("says when there are none, and closes on back while open", async () => {
    fakeService(listOf([], 0));
    const { closed } = open();
    await settle();
    expect(screen.getByText("No notifications")).toBeTruthy();
    expect(backStack.run()).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(closed()).toBe(2);
    cleanup();
    expect(backStack.run()).toBe(false);
  });

  it("shows a pushed notification at once, and a failed reload keeps the list", async () => {
    let list = [item(1, { read: true })];
    let down = false;
    fakeService((req) => (down && req === "GET /api/notifications" ? [503, {}] : listOf(list, list.filter((n) => !n.read).length)(req)));
    const { reported } = open();
    await settle();
    expect(markAll().disabled).toBe(true);
    list = [item(2), ...list];
    await ipc.emit("notification-new", { id: 2 });
    await settle();
    expect(screen.getByText("Notice 2")).toBeTruthy();
    expect(reported).toEqual([0, 1]);
    expect(markAll().disabled).toBe(false);
    down = true;
    await ipc.emit("notification-new", { id: 3 });
    await settle();
    expect(screen.getByText("Notice 2")).toBeTruthy();
    expect(reported).toEqual([0, 1]);
  });
});
