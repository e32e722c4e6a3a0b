// Time as the service writes it, and waits as people read them.
/** Service timestamps are ISO 8601 UTC with milliseconds, e.g. 2025-03-01T08:00:00.000Z. */
export function nowIso(): string {
  return new Date().toISOString();
}

/** Minutes or seconds as a person reads them, for error texts. */
export function waitText(ms: number): string {
  const seconds = Math.max(1, Math.ceil(ms / 1000));
  if (seconds < 120) return `${seconds} seconds`;
  const minutes = Math.ceil(seconds / 60);
  if (minutes < 120) return `${minutes} minutes`;
  return `${Math.ceil(minutes / 60)} hours`;
}
