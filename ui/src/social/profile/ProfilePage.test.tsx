import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { fakeShell, installFakeIpc } from "../../testFixtures";
import { setLanguage } from "../../base/i18n";
import { ProfilePage } from "./ProfilePage";

const settle = () => act(async () => {});
const user = { id: "1", username: "alice", nickname: "Alice Lin", phone: "13800000001", region: "", gender: "female" };

let service: (path: string, init: RequestInit) => [number, unknown];
let requests: { path: string; method: string; body: unknown }[];

beforeEach(() => {
  setLanguage("en-US");
  requests = [];
  vi.stubGlobal("alert", vi.fn());
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const path = url.replace(/^https?:\/\/[^/]+/, "");
    requests.push({ path, method: init.method ?? "GET", body: init.body ? JSON.parse(String(init.body)) : undefined });
    const [status, body] = service(path, init);
    return new Response(JSON.stringify(body), { status });
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function show() {
  const ipc = installFakeIpc((cmd) => (cmd === "kv_get" ? "tk" : null));
  const { shell, log } = fakeShell();
  render(<ProfilePage user={user} shell={shell} onBack={() => {}} footer={null} />);
  await settle();
  return { ipc, log };
}

const rowOf = (label: string) => screen.getByText(label).closest("button") as HTMLButtonElement;

describe("the profile page", () => {
  it("shows the phone masked and the unset values", async () => {
    await show();
    expect(rowOf("Phone").textContent).toContain("138****01");
    expect(rowOf("Region").textContent).toContain("Not set");
    expect(rowOf("Gender").textContent).toContain("Female");
  });

  it("saves a trimmed name, stores the answered record and hands it to the shell", async () => {
    const saved = { ...user, nickname: "Ally" };
    service = () => [200, saved];
    const { ipc, log } = await show();
    fireEvent.click(rowOf("Name"));
    const input = screen.getByRole("dialog").querySelector("input") as HTMLInputElement;
    expect(input.value).toBe("Alice Lin");
    expect(input.maxLength).toBe(30);
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    fireEvent.change(input, { target: { value: "   " } });
    expect(save.disabled).toBe(true);
    fireEvent.change(input, { target: { value: "  Ally " } });
    fireEvent.click(save);
    await settle();
    expect(requests).toEqual([{ path: "/api/users/me/profile", method: "PATCH", body: { nickname: "Ally" } }]);
    expect(ipc.of("kv_set")).toEqual([{ key: "user", value: JSON.stringify(saved) }]);
    expect(log).toEqual([`user:${JSON.stringify(saved)}`]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("reports a refused change and changes nothing", async () => {
    service = () => [400, { error: "signature must be at most 60 characters" }];
    const { ipc, log } = await show();
    fireEvent.click(rowOf("Signature"));
    fireEvent.change(screen.getByRole("dialog").querySelector("input")!, { target: { value: "x" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await settle();
    expect(window.alert).toHaveBeenCalledWith(expect.stringMatching(/^Save failed: .*signature must be at most 60 characters$/));
    expect(ipc.of("kv_set")).toEqual([]);
    expect(log).toEqual([]);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("copies the Vorn number through the copy command where the clipboard is refused", async () => {
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: () => Promise.reject(new Error("denied")) } });
    const exec = vi.fn(() => true);
    document.execCommand = exec;
    await show();
    vi.useFakeTimers();
    fireEvent.click(rowOf("Vorn ID"));
    await act(async () => {});
    expect(exec).toHaveBeenCalledWith("copy");
    expect(rowOf("Vorn ID").textContent).toContain("Copied ✓");
    await act(async () => vi.advanceTimersByTime(1500));
    expect(rowOf("Vorn ID").textContent).toContain("alice");
  });
});
