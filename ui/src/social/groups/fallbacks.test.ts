import { vi } from "vitest";
import { ServiceError } from "../../service/api";
import { errorMessage } from "../../base/errors";
import { setLanguage } from "../../base/i18n";
import { votePoll } from "../polls/pollsApi";
import { renameGroup } from "./groupsApi";

// A signed-in host and a service that fails without a text of its own: the failure carries the
// UI's fallback, which must be in the page's language.
beforeEach(() => {
  window.__VORN_IPC__ = {
    invoke: async (cmd, args = {}) => {
      if (cmd === "kv_get") return args.key === "token" ? "tok" : null;
      throw `unexpected command ${cmd}`;
    },
    listen: async () => () => {},
  };
  vi.stubGlobal("fetch", async () => new Response("<html>bad gateway</html>", { status: 502 }));
});

afterEach(() => {
  vi.unstubAllGlobals();
  setLanguage("en-US");
});

describe("service fallbacks in the page's language", () => {
  it.each([
    ["en-US", "renameGroup", "Couldn't rename the group", () => renameGroup("g1", "Hikers")],
    ["zh-CN", "renameGroup", "改名失败", () => renameGroup("g1", "Hikers")],
    ["en-US", "votePoll", "Couldn't vote", () => votePoll(7, [0])],
    ["zh-CN", "votePoll", "投票失败", () => votePoll(7, [0])],
  ] as const)("a %s screen: %s fails with %j", async (lang, _op, text, call) => {
    setLanguage(lang);
    const failure = await call().then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(ServiceError);
    expect(failure).toMatchObject({ message: text, status: 502, fromService: false });
    // Shown as it is: the UI's own words, not led in as the service's.
    expect(errorMessage(failure, "-")).toBe(text);
  });
});
