// Row ids as clients see them: decimal strings, parsed here so that stores and routes agree on
// what names a row.

/** Ids are handed out as decimal strings; anything else names no row. */
export function parseId(text: string): number | null {
  if (!/^[1-9][0-9]{0,15}$/.test(text)) return null;
  const id = Number(text);
  return Number.isSafeInteger(id) ? id : null;
}
