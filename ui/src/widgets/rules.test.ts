import { avatarColor, avatarLetter } from "./avatar";
import { menuPosition } from "./Menu";

describe("widget rules", () => {
  it("keeps the context menu inside the window", () => {
    expect(menuPosition(1270, 790, 1280, 800)).toEqual({ left: 1150, top: 650 });
    expect(menuPosition(40, 60, 1280, 800)).toEqual({ left: 40, top: 60 });
  });

  it("colours a letter avatar from the whole name, with 32-bit wrap-around", () => {
    // Reference: h = (h * 31 + c) mod 2^32 over UTF-16 code units, in exact integers.
    const ref = (s: string) => {
      let h = 0n;
      for (let i = 0; i < s.length; i++) h = (h * 31n + BigInt(s.charCodeAt(i))) % 4294967296n;
      return ["#10b981", "#3b82f6", "#f59e0b", "#ef4444", "#8b5cf6", "#06b6d4", "#ec4899", "#84cc16"][Number(h % 8n)];
    };
    for (const name of ["Bob Chen", "周末徒步群", "a very long conversation name that overflows 32 bits", "1"]) {
      expect(avatarColor(name)).toBe(ref(name));
    }
    expect([avatarLetter("bob"), avatarLetter(""), avatarLetter(null)]).toEqual(["B", "?", "?"]);
  });
});
