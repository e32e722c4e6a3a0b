// Fault staging for the project's tests: staged failures, latency, the update manifest and the
// last registration codes. Built only when the service runs with VORN_SERVICE_TEST=1; without
// it none of this is reachable. The `/__test/` endpoints that fill it live beside it in routes.ts.
import type { Reply } from "../http/router";

export interface FailRule {
  pathPrefix: string;
  method: string | null;
  status: number;
  remaining: number;
}

/** What to do with a request instead of answering it normally. */
export type Injection = { status: number } | null;

export const TEST_PREFIX = "/__test/";

export class TestControl {
  private failures: FailRule[] = [];
  private latencyMs = 0;
  private stagedVersion: Reply | null = null;
  private readonly lastCodes = new Map<string, string>();

  recordCode(email: string, code: string): void {
    this.lastCodes.set(email.toLowerCase(), code);
  }

  lastCode(email: string): string | undefined {
    return this.lastCodes.get(email.toLowerCase());
  }

  appVersion(): Reply | null {
    return this.stagedVersion;
  }

  stageAppVersion(reply: Reply): void {
    this.stagedVersion = reply;
  }

  addFailure(rule: FailRule): void {
    this.failures.push(rule);
  }

  setLatency(ms: number): void {
    this.latencyMs = ms;
  }

  /**
   * Applies the staged latency, then answers whether a staged failure takes
   * this request. Preflights are only taken by a rule that names OPTIONS, so
   * that a browser sees the staged status rather than a failed preflight.
   */
  async intercept(method: string, path: string): Promise<Injection> {
    if (path.startsWith(TEST_PREFIX)) return null;
    if (this.latencyMs > 0) await new Promise((r) => setTimeout(r, this.latencyMs));
    const rule = this.failures.find(
      (f) =>
        f.remaining > 0 &&
        path.startsWith(f.pathPrefix) &&
        (f.method === null ? method !== "OPTIONS" : f.method === method),
    );
    if (!rule) return null;
    rule.remaining--;
    this.failures = this.failures.filter((f) => f.remaining > 0);
    return { status: rule.status };
  }

  clear(): void {
    this.failures = [];
    this.latencyMs = 0;
    this.stagedVersion = null;
    this.lastCodes.clear();
  }
}
