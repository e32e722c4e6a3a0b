// How a failure reads to the user. Service operations fail with an Error carrying the service's
// text; host commands reject with a bare text, which a user action replaces with its fallback.
export function errorMessage(e: unknown, fallback: string): string {
  if (e instanceof Error && e.message) return e.message;
  return fallback;
}

export function failureText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === "string" ? e : String(e);
}
