// The friend list's index: a letter per friend, Chinese names by the pinyin initial of their
// first character. Apart from the other contacts rules, which screens loaded with a chat use:
// the pinyin tables are large, and only the contacts tab needs them.
import { pinyin } from "pinyin-pro";
import type { Friend } from "../../host/bridge";
import { displayName } from "./contactsRules";

export const OTHER_LETTER = "#";

// ASCII letters index under their capital, a Chinese name under the pinyin initial of its first
// character (read as a surname: 曾 is Zeng, 单 is Shan); everything else (digits, emoji, accented
// letters, no name) under "#".
export function indexLetter(name: string): string {
  const first = name.charAt(0) || "?";
  if (/^[a-z]$/i.test(first)) return first.toUpperCase();
  if (!/^\p{Script=Han}/u.test(name)) return OTHER_LETTER;
  const initial = pinyin(name, { pattern: "first", toneType: "none", type: "array", surname: "head" })[0] ?? "";
  return /^[a-z]$/i.test(initial) ? initial.toUpperCase() : OTHER_LETTER;
}

export interface FriendGroup {
  letter: string;
  friends: Friend[];
}

// Groups in locale order of their letters with "#" last; friends keep the store's order inside.
export function indexGroups(friends: Friend[]): FriendGroup[] {
  const groups = new Map<string, Friend[]>();
  for (const f of friends) {
    const letter = indexLetter(displayName(f));
    const group = groups.get(letter);
    if (group) group.push(f);
    else groups.set(letter, [f]);
  }
  return [...groups.entries()]
    .map(([letter, list]) => ({ letter, friends: list }))
    .sort((a, b) => {
      if (a.letter === b.letter) return 0;
      if (a.letter === OTHER_LETTER) return 1;
      if (b.letter === OTHER_LETTER) return -1;
      return a.letter.localeCompare(b.letter);
    });
}
