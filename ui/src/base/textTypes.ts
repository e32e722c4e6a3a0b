// The shape of the text tables and the type of their keys, shared by i18n.ts and every owner's
// texts file (kept apart from i18n.ts, which loads the shared texts, so neither imports the other).
export type Lang = "zh-CN" | "en-US";
export type Table = Record<string, Record<string, string | string[]>>;
// One owner's texts in both languages, with identical key sets. A key is section + "." + member.
export type TextPair<T extends Table = Table> = Record<Lang, T>;
// Every key an owner's table gives, "section.member".
export type KeysOf<T extends Table> = { [S in keyof T & string]: `${S}.${keyof T[S] & string}` }[keyof T & string];
// Every key of all owners' tables: each texts file adds its own keys here, so a misspelt key fails
// the type check instead of showing itself on screen.
export interface TextKeys {}
export type TKey = keyof TextKeys & string;
