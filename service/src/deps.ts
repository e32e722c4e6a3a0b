// What the route modules share: the database, the push hub, the settings and the counters,
// handed in rather than imported so that each service instance keeps its own.
import type { Config } from "./http/config";
import type { Limits } from "./http/rateLimit";
import type { TestControl } from "./testing/control";
import type { DB } from "./store/db";
import type { PushHub } from "./push/hub";

/** What every route module is built from. */
export interface Deps {
  db: DB;
  hub: PushHub;
  config: Config;
  /** "http://127.0.0.1:PORT" once the server listens. */
  origin: () => string;
  /** Request counts of the lookups that are rate-limited. */
  limits: Limits;
  /** Present only in test mode. */
  test: TestControl | null;
}
