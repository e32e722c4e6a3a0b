// Sliding-window request counts for the lookups a stranger could use to walk through codes or
// phone numbers.
import { waitText } from "../store/time";
import { tooManyRequests } from "./answers";

/** How many requests one key may make within a sliding window. */
export interface Limit {
  max: number;
  windowMs: number;
}

/**
 * Counts requests per key (a user, an address) over a sliding window and refuses the one
 * past the limit with 429. Kept in memory: a restart forgets it, which a stand-in may.
 */
export class RateLimiter {
  private readonly hits = new Map<string, number[]>();

  constructor(
    private readonly limit: Limit,
    private readonly what: string,
  ) {}

  /** Counts one request for `key`, or throws 429 naming when the next one is allowed. */
  take(key: string, now = Date.now()): void {
    const since = now - this.limit.windowMs;
    const recent = (this.hits.get(key) ?? []).filter((t) => t > since);
    if (recent.length >= this.limit.max) {
      this.hits.set(key, recent);
      const waitMs = recent[0] + this.limit.windowMs - now;
      throw tooManyRequests(`too many ${this.what}; try again in ${waitText(waitMs)}`, waitMs / 1000);
    }
    recent.push(now);
    this.hits.set(key, recent);
    if (this.hits.size > 10_000) this.forgetIdle(since);
  }

  private forgetIdle(since: number): void {
    for (const [key, times] of this.hits) if (times.every((t) => t <= since)) this.hits.delete(key);
  }

  clear(): void {
    this.hits.clear();
  }
}

/** The lookups a stranger could use to walk through codes or phone numbers. */
export class Limits {
  /** Anonymous invite lookups, per address: enough for people scanning codes, not for guessing them. */
  readonly inviteInfo = new RateLimiter({ max: 30, windowMs: 60_000 }, "invite code lookups");
  /** Phone lookups, per user: finding a few acquaintances, not walking through a number range. */
  readonly phoneLookup = new RateLimiter({ max: 10, windowMs: 10 * 60_000 }, "phone number lookups");

  clear(): void {
    this.inviteInfo.clear();
    this.phoneLookup.clear();
  }
}
