import { vi } from "vitest";
import { translate } from "../../base/i18n";
import { greetedHit, locate, locateFailure, personLine, sections, type NearbyState } from "./nearbyRules";

const state = (over: Partial<NearbyState>): NearbyState => ({ users: [], loading: false, located: false, message: "", ...over });
const someone = { id: "5", username: "bob", nickname: "Bob", gender: "", signature: "", distance: "300 m" };

describe("what the screen shows", () => {
  it.each([
    ["opening", { loading: true }, { enable: false, loadingLine: true, empty: false, footer: false }],
    ["not sharing", {}, { enable: true, loadingLine: false, empty: false, footer: false }],
    ["sharing, nobody near", { located: true }, { enable: false, loadingLine: false, empty: true, footer: true }],
    ["sharing, people near", { located: true, users: [someone] }, { enable: false, loadingLine: false, empty: false, footer: true }],
    ["refreshing", { located: true, loading: true, users: [someone] }, { enable: false, loadingLine: true, empty: false, footer: true }],
  ])("%s", (_what, over, shown) => {
    expect(sections(state(over))).toEqual(shown);
  });

  it.each([
    ["male", "Hiking", "♂ Hiking"],
    ["female", "", "♀ "],
    ["secret", "Coffee", " Coffee"],
    ["", "", " "],
  ])("gender %j and signature %j make the line %j", (gender, signature, line) => {
    expect(personLine({ gender, signature })).toBe(line);
  });
});

describe("finding the position", () => {
  afterEach(() => vi.useRealTimers());
  const en = (key: string, v?: Record<string, string | number>) => translate("en-US", key, v);

  it("answers the coordinates and asks with a 10-second time-out", async () => {
    const asked: PositionOptions[] = [];
    const geo = {
      getCurrentPosition: (ok: PositionCallback, _fail?: PositionErrorCallback | null, o?: PositionOptions) => {
        asked.push(o!);
        ok({ coords: { latitude: 52.52, longitude: 13.405 } } as GeolocationPosition);
      },
    };
    await expect(locate(geo)).resolves.toEqual({ latitude: 52.52, longitude: 13.405 });
    expect(asked).toEqual([{ timeout: 10_000 }]);
  });

  it("fails with the web view's reason, or the permission hint when there is none", async () => {
    const denied = {
      getCurrentPosition: (_ok: PositionCallback, fail?: PositionErrorCallback | null) =>
        fail!({ code: 1, message: "User denied Geolocation" } as GeolocationPositionError),
    };
    const e = await locate(denied).catch((x: unknown) => x);
    expect(locateFailure(e, en)).toBe("Can't get your location: User denied Geolocation");
    const none = await locate(undefined).catch((x: unknown) => x);
    expect(locateFailure(none, en)).toBe("Can't get your location: please check the location permission");
    expect(locateFailure(none, (k, v) => translate("zh-CN", k, v))).toBe("无法获取位置：请检查定位权限");
  });

  it("gives up on a web view that never answers", async () => {
    vi.useFakeTimers();
    const silent = { getCurrentPosition: () => {} };
    const result = locate(silent).catch((x: unknown) => locateFailure(x, en));
    await vi.advanceTimersByTimeAsync(15_000);
    await expect(result).resolves.toBe("Can't get your location: please check the location permission");
  });
});

describe("the person greeted", () => {
  const hit = (id: string, username: string) => ({ id, username, nickname: "" });

  it("is the hit with the person's id, else their exact username, never another hit", () => {
    // An exact nickname of someone else ranks them first in the service's search.
    expect(greetedHit(someone, [hit("9", "aaron"), hit("5", "bob")])).toEqual(hit("5", "bob"));
    expect(greetedHit(someone, [hit("9", "bobby"), hit("11", "bob")])).toEqual(hit("11", "bob"));
    expect(greetedHit(someone, [hit("9", "bobby")])).toBeNull();
    expect(greetedHit(someone, [])).toBeNull();
  });
});
