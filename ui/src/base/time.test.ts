import { setLanguage } from "./i18n";
import { clockTime, dayLabel, listTime } from "./time";

// Local-time stamps, so the cases hold in any time zone the tests run in.
const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).toISOString();

describe("shared time formats", () => {
  beforeEach(() => setLanguage("en-US"));
  afterAll(() => setLanguage("system"));

  const now = new Date(2026, 0, 1, 9, 30); // Thursday 1 January 2026, 09:30

  it.each([
    ["today", at(2026, 1, 1, 8, 5), "08:05", "Today"],
    ["31 December seen on 1 January", at(2025, 12, 31, 23, 59), "Yesterday", "Yesterday"],
    ["6 days 23 hours old", new Date(now.getTime() - (6 * 24 + 23) * 3_600_000).toISOString(), "Thu", "Dec 25, 2025"],
    ["7 days 1 minute old", new Date(now.getTime() - 7 * 86_400_000 - 60_000).toISOString(), "12-25", "Dec 25, 2025"],
    ["earlier in the current year", at(2026, 1, 1, 0, 0), "00:00", "Today"],
  ])("%s", (_name, ts, list, day) => {
    expect(listTime(ts, now)).toBe(list);
    expect(dayLabel(ts, now)).toBe(day);
  });

  it("gives month and day without the year inside the current year, in each language's form", () => {
    const later = new Date(2026, 5, 20, 12, 0);
    expect(dayLabel(at(2026, 3, 4, 10), later)).toBe("Mar 4");
    expect(listTime(at(2026, 3, 4, 10), later)).toBe("03-04");
    setLanguage("zh-CN");
    expect(dayLabel(at(2026, 3, 4, 10), later)).toBe("3月4日");
    expect(dayLabel(at(2025, 12, 25, 10), later)).toBe("2025年12月25日");
  });

  it("uses the current language's weekday and yesterday texts", () => {
    setLanguage("zh-CN");
    expect(listTime(at(2025, 12, 31, 12), now)).toBe("昨天");
    expect(listTime(at(2025, 12, 29, 12), now)).toBe("周一");
  });

  it("answers an empty text for a missing time and pads the clock", () => {
    expect(listTime("", now)).toBe("");
    expect(listTime(null, now)).toBe("");
    expect(clockTime(at(2026, 1, 1, 7, 3))).toBe("07:03");
  });
});
