import { translate } from "../../base/i18n";
import {
  deepLinkCode,
  keepPendingJoin,
  manualCode,
  maskedPhone,
  membersLine,
  PENDING_JOIN_KEY,
  readPayload,
  takePendingJoin,
} from "./profileRules";

const share = "a1b2c3d4e5f6g7h8";

describe("what a scanned text means", () => {
  it.each([
    // Share codes of the contract's 8 characters and of 16.
    ["vorn-add:a1b2c3d4", { kind: "user", code: "a1b2c3d4" }],
    ["VORN-ADD:A1B2C3D4", { kind: "user", code: "a1b2c3d4" }],
    [`vorn-add:${share}`, { kind: "user", code: share }],
    [`VORN-ADD:${share.toUpperCase()}`, { kind: "user", code: share }],
    ["vorn-add:a1b2c3d", null],
    ["vorn-add:a1b2c3d4x", null],
    ["vorn-add:a1b2c3d4 ", null],
    ["vorn-add:a1b2c3d4e5f6", null],
    ["vorn-group:ab12cd34", { kind: "group", code: "ab12cd34" }],
    ["Vorn-Group:AB12cd34", { kind: "group", code: "ab12cd34" }],
    [`vorn-add:${share.slice(0, 15)}`, null],
    [`vorn-add:${share}x`, null],
    [`vorn-add:${share} `, null],
    [`see vorn-add:${share}`, null],
    ["vorn-group:ab12cd3", null],
    ["vorn-group:ab12cd345", null],
    ["vorn-group:ab12-d34", null],
    [`vorn-group:${share}`, null],
    ["https://example.com/?vorn-add:a1b2c3d4e5f6g7h8", null],
    ["vorn://group/ab12cd34", null],
  ])("%s", (text, want) => {
    expect(readPayload(text)).toEqual(want);
  });
});

describe("deep links", () => {
  it.each([
    ["vorn://group/Ab12cD34", "Ab12cD34"],
    ["vorn://group/ab12cd", null],
    ["VORN://group/Ab12cD34", null],
    ["vorn://Group/Ab12cD34", null],
    ["vorn://group/Ab12cD34/", null],
    ["vorn://group/Ab12cD34?x=1", null],
    [" vorn://group/Ab12cD34", null],
    ["vorn://group/Ab12cD3!", null],
    [42, null],
  ])("%s", (text, want) => {
    expect(deepLinkCode(text)).toBe(want);
  });
});

describe("a join that waits for the sign-in", () => {
  it("keeps the latest code and hands it out once", () => {
    keepPendingJoin(sessionStorage, "Ab12cD34");
    keepPendingJoin(sessionStorage, "Zz98yY76");
    expect(takePendingJoin(sessionStorage)).toBe("Zz98yY76");
    expect(sessionStorage.getItem(PENDING_JOIN_KEY)).toBeNull();
    expect(takePendingJoin(sessionStorage)).toBeNull();
  });

  it("drops a stored text that is no invite code", () => {
    sessionStorage.setItem(PENDING_JOIN_KEY, "../../x");
    expect(takePendingJoin(sessionStorage)).toBeNull();
    expect(sessionStorage.getItem(PENDING_JOIN_KEY)).toBeNull();
  });
});

describe("shown values", () => {
  it.each([
    ["13800000001", "138****01"],
    ["", "-"],
    [null, "-"],
    [undefined, "-"],
  ])("phone %s reads %s", (phone, shown) => {
    expect(maskedPhone(phone)).toBe(shown);
  });

  it.each([
    ["  A1B2c3d4 ", "a1b2c3d4"],
    ["   ", null],
  ])("manual entry %j looks up %j", (input, code) => {
    expect(manualCode(input)).toBe(code);
  });

  it("names the members and the approval the invite needs", () => {
    const en = (key: "group.membersCount" | "group.needApprovalTag", v?: Record<string, number>) => translate("en-US", key, v);
    expect(membersLine({ members: 12, need_approval: true }, en)).toBe("12 members · owner approval needed");
    expect(membersLine({ members: 3, need_approval: false }, en)).toBe("3 members");
  });
});
