// The refusals the stores raise: what kind of rule a request broke and the readable text the
// client shows. Which HTTP status a kind becomes is decided in http/answers.ts, not here.

export type DomainErrorKind = "invalid" | "forbidden" | "not_found" | "conflict" | "rate_limited";

export class DomainError extends Error {
  constructor(
    readonly kind: DomainErrorKind,
    message: string,
    /** Set on refusals that lift by themselves: how long until the same request may succeed. */
    readonly retryAfterSec?: number,
  ) {
    super(message);
    this.name = "DomainError";
  }
}
