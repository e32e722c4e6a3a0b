import { fill, resolveLang, storedChoice, tables, translate, translateList } from "./i18n";

describe("language choice", () => {
  it.each([
    ["zh-TW", "zh-CN"],
    ["ZH-hk", "zh-CN"],
    ["zh", "zh-CN"],
    ["en-GB", "en-US"],
    ["ja", "en-US"],
    ["", "en-US"],
  ])("system tag %s gives %s", (tag, lang) => {
    expect(resolveLang("system", tag)).toBe(lang);
  });

  it.each([
    ["zh-CN", "zh-CN"],
    ["en-US", "en-US"],
    ["fr-FR", "system"],
    [null, "system"],
  ])("stored %s counts as %s", (stored, choice) => {
    expect(storedChoice({ getItem: () => stored })).toBe(choice);
  });
});

describe("translate", () => {
  it("fills placeholders as plain text and leaves unknown ones", () => {
    expect(fill("{{msg}} / {{n}} / {{missing}}", { msg: "<b>x</b>", n: 3 })).toBe("<b>x</b> / 3 / {{missing}}");
    expect(translate("en-US", "common.saveFailed", { msg: "disk full" })).toBe("Save failed: disk full");
  });

  it("falls back to the Chinese text when a language lacks a key", () => {
    const en = tables["en-US"].common;
    const saved = en.localDb;
    delete en.localDb;
    try {
      expect(translate("en-US", "common.localDb")).toBe("本地数据库");
    } finally {
      en.localDb = saved;
    }
  });

  it("answers the weekday list Sunday first", () => {
    expect(translateList("en-US", "conv.weekdays")[0]).toBe("Sun");
    expect(translateList("zh-CN", "conv.weekdays")).toHaveLength(7);
  });

  it("fills the group texts' placeholders as before their syntax was unified", () => {
    expect(translate("en-US", "group.inviteText", { name: "Hikers", url: "https://x/i/1" })).toBe(
      "You're invited to the Vorn group Hikers — tap to join: https://x/i/1",
    );
    expect(translate("zh-CN", "conv.noResult", { q: "abc" })).toBe("没有匹配「abc」的结果");
  });
});
