/** Service timestamps are ISO 8601 UTC with milliseconds, e.g. 2025-03-01T08:00:00.000Z. */
export function nowIso(): string {
  return new Date().toISOString();
}

