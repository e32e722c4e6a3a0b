// Time limits for the Node test layers. A limit is there to end a hung test, not to judge a slow
// one: each test and hook gets its own, several times its slowest run on a loaded 2-core
// machine, and nothing bounds a whole file, so a file of many passing tests never fails for
// adding up. A test that needs more passes { timeout } itself.
import * as nodeTest from "node:test";

// Harness tests run in seconds each; the e2e ones drive chromium through whole screens.
export const HARNESS_LIMIT_MS = 90_000;
export const E2E_LIMIT_MS = 180_000;

export function withLimit(ms) {
  const test =
    (fn) =>
    (name, options, body) =>
      typeof options === "function" ? fn(name, { timeout: ms }, options) : fn(name, { timeout: ms, ...options }, body);
  const hook = (fn) => (body, options) => fn(body, { timeout: ms, ...options });
  return {
    it: test(nodeTest.it),
    before: hook(nodeTest.before),
    after: hook(nodeTest.after),
    beforeEach: hook(nodeTest.beforeEach),
    afterEach: hook(nodeTest.afterEach),
  };
}
