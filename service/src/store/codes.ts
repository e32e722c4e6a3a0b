// Random codes people type or scan: share codes and group invite codes.
import crypto from "node:crypto";

/**
 * Codes people type or scan are lower-case letters and digits: scanners and
 * manual entry read them without regard to case, so upper case would add no
 * strength, only confusion.
 */
const ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";

export function randomCode(length: number): string {
  let code = "";
  for (let i = 0; i < length; i++) code += ALPHABET[crypto.randomInt(ALPHABET.length)];
  return code;
}

/** How a code from a path is compared with stored ones. */
export function normaliseCode(text: string): string {
  return text.trim().toLowerCase();
}
