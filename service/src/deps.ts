import type { Config } from "./config";
import type { DB } from "./db";
import type { PushHub } from "./push";
import type { TestControl } from "./testControl";

/** What every route module is built from. */
export interface Deps {
  db: DB;
  hub: PushHub;
  config: Config;
  /** "http://127.0.0.1:PORT" once the server listens. */
  origin: () => string;
  /** Present only in test mode. */
  test: TestControl | null;
}
