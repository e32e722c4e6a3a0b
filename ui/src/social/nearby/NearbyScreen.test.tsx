import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { onToast } from "../../widgets/Toast";
import { vi } from "vitest";
import { setLanguage } from "../../base/i18n";
import { installFakeIpc } from "../../testFixtures";
import { NearbyScreen } from "./NearbyScreen";
import { answerConfirmsWith } from "../../widgets/Confirm";

const bob = { id: "5", username: "bob", nickname: "Bob", gender: "male", signature: "Hiking", distance: "300 m" };
const kim = { id: "6", username: "kim", nickname: "", gender: "other", signature: "Tea", distance: "1.2 km" };
const NO_REPORT: [number, unknown] = [409, { error: "share your location first: you have no location report from the last 30 minutes" }];

interface Sent {
  req: string;
  body: unknown;
}

function fakeService(answer: (req: string) => [number, unknown]) {
  const sent: Sent[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const req = `${init.method ?? "GET"} ${url.replace(/^https?:\/\/[^/]+/, "")}`;
    sent.push({ req, body: typeof init.body === "string" ? JSON.parse(init.body) : undefined });
    const [status, json] = answer(req);
    return new Response(JSON.stringify(json), { status });
  });
  return sent;
}

// The service as it behaves: the users query fails until a report is in force.
function sharingService(users: unknown[], search: unknown[] = []) {
  let reported = false;
  return fakeService((req) => {
    if (req === "PUT /api/nearby/location") return (reported = true), [200, { ok: true }];
    if (req === "DELETE /api/nearby/location") return (reported = false), [200, { ok: true }];
    if (req === "GET /api/nearby/users") return reported ? [200, { users }] : NO_REPORT;
    if (req.startsWith("GET /api/users/search")) return [200, { users: search }];
    return [404, {}];
  });
}

// "later": the position is found only when the returned function is called.
function position(answer: "ok" | "denied" | "later") {
  let found = () => {};
  const value = {
    getCurrentPosition: (ok: PositionCallback, fail: PositionErrorCallback) => {
      const pos = { coords: { latitude: 31.23, longitude: 121.47 } } as GeolocationPosition;
      if (answer === "later") found = () => ok(pos);
      else if (answer === "ok") ok(pos);
      else fail({ code: 1, message: "User denied Geolocation" } as GeolocationPositionError);
    },
  };
  Object.defineProperty(navigator, "geolocation", { configurable: true, value });
  return () => found();
}

const settle = () => act(async () => {});
const alerts: string[] = [];
// Short successes show as a fading toast, not as an alert.
const toasts: string[] = [];
let stopToasts = () => {};
const confirms: string[] = [];
let confirmAnswer = true;
let friendRequest: () => unknown = () => null;

function open() {
  const host = installFakeIpc((cmd, args) => {
    if (cmd === "kv_get") return args.key === "token" ? "tk" : null;
    if (cmd === "send_friend_request") return friendRequest();
    return null;
  });
  render(<NearbyScreen />);
  return host;
}

const enableButton = () => screen.queryByRole("button", { name: "Enable Location" });
const message = () => document.querySelector(".nearby-message")?.textContent ?? "";

beforeEach(() => {
  setLanguage("en-US");
  alerts.length = 0;
  toasts.length = 0;
  stopToasts();
  stopToasts = onToast((text) => toasts.push(text));
  confirms.length = 0;
  confirmAnswer = true;
  friendRequest = () => null;
  vi.stubGlobal("alert", (t: string) => alerts.push(t));
  answerConfirmsWith((t: string) => (confirms.push(t), confirmAnswer));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  answerConfirmsWith(null);
  Reflect.deleteProperty(navigator, "geolocation");
});

describe("nearby people", () => {
  it("offers sharing while no report is in force, then reports the position and lists the people with distance", async () => {
    position("ok");
    const sent = sharingService([bob, kim]);
    open();
    await settle();
    // A refusal the UI knows reads in the page's language.
    expect(message()).toBe("Share your location first");
    expect(screen.getByText("Your approximate location will be visible to others nearby")).toBeTruthy();
    // The service's refusal while nothing is shared is no fault to try again.
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();

    confirmAnswer = false;
    fireEvent.click(enableButton()!);
    await settle();
    expect(sent.map((s) => s.req)).toEqual(["GET /api/nearby/users"]);

    confirmAnswer = true;
    fireEvent.click(enableButton()!);
    await settle();
    expect(confirms[1]).toContain("30 minutes");
    expect(sent.find((s) => s.req === "PUT /api/nearby/location")!.body).toEqual({ latitude: 31.23, longitude: 121.47 });
    expect(enableButton()).toBeNull();
    expect(message()).toBe("");
    const rows = [...document.querySelectorAll(".nearby-row")].map((r) => r.textContent);
    expect(rows).toEqual(["BBob♂ Hiking300 mSay Hi", "Kkim Tea1.2 kmSay Hi"]);
    expect(screen.getByRole("button", { name: "Refresh" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Clear & Exit" })).toBeTruthy();
  });

  it("says why the position could not be had and reports nothing", async () => {
    position("denied");
    const sent = sharingService([]);
    open();
    await settle();
    fireEvent.click(enableButton()!);
    await settle();
    expect(message()).toBe("Can't get your location: User denied Geolocation");
    expect(sent.some((s) => s.req.startsWith("PUT"))).toBe(false);
    expect(enableButton()).toBeTruthy();
  });

  it("says a refused report in the service's words, not as a position that could not be had", async () => {
    position("ok");
    const sent = fakeService((req) => (req === "PUT /api/nearby/location" ? [503, { error: "reports paused" }] : NO_REPORT));
    open();
    await settle();
    fireEvent.click(enableButton()!);
    await settle();
    expect(sent.map((s) => s.req)).toEqual(["GET /api/nearby/users", "PUT /api/nearby/location"]);
    expect(message()).toBe("The service answered: reports paused");
    expect(enableButton()).toBeTruthy();
  });

  it("reads failures in the chosen language, the UI's own fallback without the service's lead", async () => {
    setLanguage("zh-CN");
    let reply: [number, unknown] = [502, {}];
    fakeService(() => reply);
    open();
    await settle();
    expect(message()).toBe("加载失败");
    reply = NO_REPORT;
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    await settle();
    expect(message()).toBe("请先共享你的位置");
  });

  it("reports nothing when the screen was left while the position was being found", async () => {
    const find = position("later");
    const sent = sharingService([bob]);
    open();
    await settle();
    fireEvent.click(enableButton()!);
    await settle();
    expect(message()).toBe("Getting your location...");
    cleanup();
    await act(async () => find());
    await settle();
    expect(sent.map((s) => s.req)).toEqual(["GET /api/nearby/users"]);
  });

  it("offers to try again when the users query fails before anything was shown", async () => {
    let down = true;
    fakeService(() => (down ? [504, { error: "gateway timeout" }] : [200, { users: [bob] }]));
    open();
    await settle();
    expect(message()).toBe("The service answered: gateway timeout");
    down = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    expect(screen.getByText("Bob")).toBeTruthy();
  });

  it("shows nobody-near with the footer when sharing finds no one", async () => {
    fakeService(() => [200, { users: [] }]);
    open();
    await settle();
    expect(screen.getByText("No one nearby")).toBeTruthy();
    expect(enableButton()).toBeNull();
    expect(screen.getByRole("button", { name: "Refresh" })).toBeTruthy();
  });

  it("keeps the list when a refresh fails, showing the error", async () => {
    let fail = false;
    fakeService(() => (fail ? [500, { error: "database busy" }] : [200, { users: [bob] }]));
    open();
    await settle();
    fail = true;
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await settle();
    expect(message()).toBe("The service answered: database busy");
    expect(screen.getByText("Bob")).toBeTruthy();
    expect(enableButton()).toBeNull();
  });

  it("clears the position only after the confirmation, and says so when the service refuses", async () => {
    const sent = fakeService((req) => (req === "GET /api/nearby/users" ? [200, { users: [bob] }] : [200, {}]));
    open();
    await settle();
    confirmAnswer = false;
    fireEvent.click(screen.getByRole("button", { name: "Clear & Exit" }));
    await settle();
    expect(sent.some((s) => s.req.startsWith("DELETE"))).toBe(false);
    confirmAnswer = true;
    fireEvent.click(screen.getByRole("button", { name: "Clear & Exit" }));
    await settle();
    expect(sent.at(-1)!.req).toBe("DELETE /api/nearby/location");
    expect(screen.queryByText("Bob")).toBeNull();
    expect(enableButton()).toBeTruthy();

    cleanup();
    fakeService((req) => (req === "GET /api/nearby/users" ? [200, { users: [bob] }] : [500, { error: "ignored" }]));
    open();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Clear & Exit" }));
    await settle();
    expect(alerts).toEqual(["Clear failed"]);
    expect(screen.getByText("Bob")).toBeTruthy();
  });
});

describe("saying hi", () => {
  const hit = (id: string, username: string, nickname = "") => ({ id, username, nickname });

  it("sends the friend request to the person shown, not to whoever the search ranks first", async () => {
    fakeService((req) => {
      if (req === "GET /api/nearby/users") return [200, { users: [bob] }];
      if (req === "GET /api/users/search?q=bob") return [200, { users: [hit("9", "aaron", "bob"), hit("5", "bob", "Bob")] }];
      return [404, {}];
    });
    const host = open();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Say Hi" }));
    await settle();
    expect(host.of("send_friend_request")).toEqual([{ toUid: "5", message: "Hi from Nearby" }]);
    expect(toasts).toEqual(["Friend request sent to Bob"]);
    expect(alerts).toEqual([]);
  });

  it("does nothing when the search does not find the person, and reports a failed request", async () => {
    let hits: unknown[] = [];
    fakeService((req) => (req === "GET /api/nearby/users" ? [200, { users: [bob] }] : [200, { users: hits }]));
    const host = open();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Say Hi" }));
    await settle();
    expect(host.of("send_friend_request")).toEqual([]);
    expect(alerts).toEqual([]);

    hits = [hit("5", "bob")];
    friendRequest = () => Promise.reject("already friends");
    fireEvent.click(screen.getByRole("button", { name: "Say Hi" }));
    await settle();
    expect(alerts).toEqual(["Failed to send"]);
  });
});
