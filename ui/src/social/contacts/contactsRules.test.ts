import type { Friend } from "../../host/bridge";
import { genderRegionLine, profileName, searchPlan, showsNoUser } from "./contactsRules";
import { indexGroups, indexLetter } from "./friendIndex";
import { offersRelogin } from "./openChat";

const friend = (username: string, nickname: string | null = null): Friend => ({
  user_id: `id-${username}`,
  username,
  nickname,
  avatar_url: null,
  signature: null,
  remark: null,
});

describe("friend index", () => {
  it("groups letters and Chinese names by initial, and everything else under # at the end", () => {
    // In the store's username order, as local_friends answers.
    const friends = [
      friend("a7", "7up"),
      friend("alice"),
      friend("bob", "Bob"),
      friend("lisi", "李四"),
      friend("zeng", "曾小明"),
      friend("zhang", "张三"),
      friend("zoe", "🙂 Zoe"),
    ];
    const groups = indexGroups(friends);
    expect(groups.map((g) => g.letter)).toEqual(["A", "B", "L", "Z", "#"]);
    expect(groups[3].friends.map((f) => f.username)).toEqual(["zeng", "zhang"]);
    expect(groups[4].friends.map((f) => f.username)).toEqual(["a7", "zoe"]);
  });

  it.each([
    ["alice", "A"],
    ["Émile", "#"],
    ["", "#"],
    ["张三", "Z"],
    ["单田芳", "S"],
    ["长城", "C"],
    ["9lives", "#"],
    ["😀", "#"],
  ])("%j goes under %s", (name, letter) => {
    expect(indexLetter(name)).toBe(letter);
  });

  it("uses the nickname, falling back to the username, and gives one group when all share a letter", () => {
    const groups = indexGroups([friend("zed", "Amy"), friend("ann")]);
    expect(groups).toHaveLength(1);
    expect(groups[0].letter).toBe("A");
  });
});

describe("search dispatch", () => {
  it.each([
    ["a", { kind: "tooShort" }],
    ["  b  ", { kind: "tooShort" }],
    ["al", { kind: "name", q: "al" }],
    ["1380000", { kind: "name", q: "1380000" }],
    ["13800000", { kind: "phone", phone: "13800000" }],
    [" 13800000002 ", { kind: "phone", phone: "13800000002" }],
    ["12345678901234567890", { kind: "phone", phone: "12345678901234567890" }],
    ["123456789012345678901", { kind: "name", q: "123456789012345678901" }],
    ["+8613800000002", { kind: "name", q: "+8613800000002" }],
    ["138-0000-0002", { kind: "name", q: "138-0000-0002" }],
    ["１３８００００００", { kind: "name", q: "１３８００００００" }],
  ])("%j → %j", (text, plan) => {
    expect(searchPlan(text)).toEqual(plan);
  });

  it("says no user only after a finished search of a long enough text without an error", () => {
    const s = { text: "zz", results: [], error: "", searching: false };
    expect(showsNoUser(s)).toBe(true);
    expect(showsNoUser({ ...s, searching: true })).toBe(false);
    expect(showsNoUser({ ...s, error: "HTTP 500" })).toBe(false);
    expect(showsNoUser({ ...s, text: " z " })).toBe(false);
    expect(showsNoUser({ ...s, results: [{}] })).toBe(false);
  });
});

describe("profile texts", () => {
  it("names by remark, then nickname, then username", () => {
    expect(profileName({ remark: "Boss", nickname: "Bob", username: "bob" })).toBe("Boss");
    expect(profileName({ remark: "", nickname: "Bob", username: "bob" })).toBe("Bob");
    expect(profileName({ remark: null, nickname: "", username: "bob" })).toBe("bob");
  });

  it.each([
    ["male", "深圳", "♂ male · 深圳"],
    ["female", "", "♀ female"],
    ["secret", "Berlin", "Berlin"],
    ["", "", ""],
  ])("gender %j and region %j read %j", (gender, region, line) => {
    expect(genderRegionLine(gender, region, (k) => k.slice("gender.".length))).toBe(line);
  });

  // The service's 401 body says only "unauthorized"; the status decides, never the words.
  it.each([
    [Object.assign(new Error("unauthorized"), { status: 401 }), true],
    [Object.assign(new Error("invalid token"), { status: 403 }), false],
    [new Error("HTTP 401"), false],
    ["token expired", false],
  ])("a failure %j offers signing in again: %s", (failure, offers) => {
    expect(offersRelogin(failure)).toBe(offers);
  });
});
