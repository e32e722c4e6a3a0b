import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { fakeShell, installFakeIpc } from "../../testFixtures";
import { LANG_KEY, setLanguage } from "../../base/i18n";
import { MeScreen } from "./MeScreen";
import { answerConfirmsWith } from "../../widgets/Confirm";

const settle = () => act(async () => {});
const user = { id: "1", username: "alice", nickname: "Alice Lin", region: "Shanghai" };
const notifs = { unread: 120, open: () => {}, set: () => {} };

let answers: Record<string, () => unknown>;
let confirms: boolean[];
let asked: string[];
let alerts: string[];

beforeEach(() => {
  setLanguage("en-US");
  asked = [];
  alerts = [];
  confirms = [];
  answers = { media_cache_size: () => 1_572_864 };
  answerConfirmsWith((q: string) => (asked.push(q), confirms.shift() ?? true));
  vi.stubGlobal("alert", (q: string) => alerts.push(q));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  answerConfirmsWith(null);
  localStorage.clear();
  setLanguage("en-US");
});

async function show() {
  const ipc = installFakeIpc((cmd) => {
    const a = answers[cmd];
    return a ? a() : null;
  });
  const { shell, log } = fakeShell();
  render(<MeScreen user={user} shell={shell} notifs={notifs} author={null} />);
  await settle();
  return { ipc, log };
}

describe("the Me tab", () => {
  it("shows the profile line, the 99+ badge, the cache size and the build", async () => {
    await show();
    expect(screen.getByText("Vorn ID: alice · Shanghai")).toBeTruthy();
    expect(document.querySelector(".me-row-badge")?.textContent).toBe("99+");
    expect(screen.getByRole("button", { name: "Clear media cache (1.5 MB)" })).toBeTruthy();
    expect(screen.getByText("Vorn v1.4.0 (20261202-g11)")).toBeTruthy();
  });

  it("clears the cache only once confirmed, and then reads 0 MB", async () => {
    const { ipc } = await show();
    confirms = [false, true];
    fireEvent.click(screen.getByRole("button", { name: "Clear media cache (1.5 MB)" }));
    await settle();
    expect(ipc.of("clear_media_cache")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Clear media cache (1.5 MB)" }));
    await settle();
    expect(asked).toEqual(["Clear media cache (1.5 MB)?", "Clear media cache (1.5 MB)?"]);
    expect(ipc.of("clear_media_cache")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Clear media cache (0 MB)" })).toBeTruthy();
  });

  it("keeps the size empty when it cannot be read, and alerts a failed clearing", async () => {
    answers.media_cache_size = () => Promise.reject("no folder");
    answers.clear_media_cache = () => Promise.reject("busy");
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Clear media cache ()" }));
    await settle();
    expect(alerts).toEqual(["Clear failed"]);
  });

  it("keeps the language choice and forgets it for the system's", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "中文" }));
    expect(localStorage.getItem(LANG_KEY)).toBe("zh-CN");
    expect(screen.getByText("我的")).toBeTruthy();
    expect(screen.getByRole("button", { name: "中文" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "跟随系统" }));
    expect(localStorage.getItem(LANG_KEY)).toBeNull();
    // jsdom's language tag is English.
    expect(screen.getByText("Me")).toBeTruthy();
    expect(screen.getByRole("button", { name: "System" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("asks before logging out", async () => {
    const { log } = await show();
    confirms = [false, true];
    fireEvent.click(screen.getByRole("button", { name: "Log out" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Log out" }));
    await settle();
    expect(log).toEqual(["logout"]);
  });
});

describe("the update check", () => {
  const status = () => document.querySelector(".update-status")?.textContent;
  const check = async () => {
    fireEvent.click(screen.getByRole("button", { name: /^Check Update/ }));
    await settle();
  };

  it("reports an up-to-date program", async () => {
    answers.check_update = () => ({ available: false });
    await show();
    await check();
    expect(status()).toBe("Up to date");
  });

  it("stays at the found version when the install is declined", async () => {
    answers.check_update = () => ({ available: true, version: "1.5.0", notes: "" });
    const { ipc } = await show();
    confirms = [false];
    await check();
    expect(asked).toEqual(["New version 1.5.0 found. Update now?"]);
    expect(status()).toBe("New version 1.5.0 found");
    expect(ipc.of("do_update")).toHaveLength(0);
  });

  it("installs when agreed and then asks for a restart; a failed install ends in the status line", async () => {
    answers.check_update = () => ({ available: true, version: "1.5.0", notes: "" });
    const { ipc } = await show();
    await check();
    expect(ipc.of("do_update")).toHaveLength(1);
    expect(status()).toBe("Update installed — restart Vorn to use it");

    answers.do_update = () => Promise.reject("signature does not verify");
    await check();
    expect(status()).toBe("Check failed: signature does not verify");
    expect(alerts).toEqual([]);
  });

  it("writes a failed check into the status line", async () => {
    answers.check_update = () => Promise.reject("could not reach the update server");
    await show();
    await check();
    expect(status()).toBe("Check failed: could not reach the update server");
  });
});
