// Operational log lines go to stderr so that stdout carries only the
// "listening on" line that scripts wait for.
export function log(message: string): void {
  process.stderr.write(`[vorn-service] ${message}\n`);
}

/** Keeps client-supplied text in one short, printable log field. */
export function logField(value: unknown, max = 80): string {
  const text = typeof value === "string" ? value : JSON.stringify(value) ?? "";
  const printable = text.replace(/[\u0000-\u001f\u007f]/g, "?");
  return printable.length > max ? `${printable.slice(0, max)}…` : printable;
}
