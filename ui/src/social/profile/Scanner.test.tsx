import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { fakeShell, installFakeIpc } from "../../testFixtures";
import { setLanguage } from "../../base/i18n";
import { Scanner } from "./Scanner";

const settle = () => act(async () => {});
let service: (path: string) => [number, unknown];
let paths: string[];

beforeEach(() => {
  setLanguage("en-US");
  paths = [];
  installFakeIpc((cmd) => (cmd === "kv_get" ? "tk" : null));
  vi.stubGlobal("fetch", async (url: string) => {
    const path = url.replace(/^https?:\/\/[^/]+/, "");
    paths.push(path);
    const [status, body] = service(path);
    return new Response(JSON.stringify(body), { status });
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function lookUp(code: string) {
  const { shell, log } = fakeShell();
  const onClose = vi.fn();
  render(<Scanner shell={shell} onClose={onClose} />);
  await settle();
  // No camera in this web view: the code is typed.
  expect(screen.getByText("Camera unavailable — enter the 8/16-char add code")).toBeTruthy();
  fireEvent.change(screen.getByLabelText("e.g. a1b2c3d4"), { target: { value: code } });
  fireEvent.click(screen.getByRole("button", { name: "Look up" }));
  await settle();
  return { log, onClose };
}

describe("the scanner's manual entry", () => {
  it("opens the profile of the code's owner", async () => {
    service = () => [200, { id: "7", username: "bob" }];
    const { log, onClose } = await lookUp(" A1B2C3D4E5F6G7H8 ");
    expect(paths).toEqual(["/api/users/by-code/a1b2c3d4e5f6g7h8"]);
    expect(onClose).toHaveBeenCalled();
    expect(log).toEqual(["layer:scannedUser:7"]);
  });

  it("tries a group's invite when no user has the code", async () => {
    service = (p) => (p.startsWith("/api/invite/") ? [200, { code: "ab12cd34", name: "Hikers", members: 3, need_approval: false }] : [404, { error: "no user has this code" }]);
    const { log } = await lookUp("ab12cd34");
    expect(paths).toEqual(["/api/users/by-code/ab12cd34", "/api/invite/ab12cd34/info"]);
    expect(log).toEqual(["layer:joinGroup:ab12cd34"]);
  });

  it("says why when neither the users nor the invites know the code", async () => {
    service = (p) => (p.startsWith("/api/invite/") ? [404, { error: "invite code not found" }] : [404, {}]);
    const { log } = await lookUp("zz");
    expect(screen.getByRole("alert").textContent).toBe("This invite code is not valid");
    expect(log).toEqual([]);
    expect(paths.some((p) => p.includes("beacon"))).toBe(false);
  });
});
