// Start-up beacons and the update manifest.
import type { Deps } from "../deps";
import { log, logField } from "../http/log";
import { readBody } from "../http/request";
import type { Router } from "../http/router";

/** The version the stand-in offers: the client's own, so no update is offered. */
export const CURRENT_VERSION = "1.4.0";
const BEACON_LIMIT = 16 * 1024;

export function defaultManifest(origin: string) {
  const download = (target: string) => ({
    url: `${origin}/updates/vorn-${CURRENT_VERSION}-${target}`,
    signature: "",
  });
  return {
    version: CURRENT_VERSION,
    notes: "",
    pub_date: "2026-12-02T00:00:00Z",
    platforms: {
      "linux-x86_64": download("linux-x86_64"),
      "windows-x86_64": download("windows-x86_64"),
    },
  };
}

function describeBeacon(raw: Buffer): string {
  try {
    const body = JSON.parse(raw.toString("utf8")) as Record<string, unknown>;
    const fields = ["source", "build", "version", "path"]
      .filter((f) => body[f] !== undefined)
      .map((f) => `${f}=${logField(body[f], 40)}`);
    return fields.join(" ") || "(no known fields)";
  } catch {
    return `(not JSON, ${raw.length} bytes)`;
  }
}

export function registerAppRoutes(router: Router, deps: Deps): void {
  router.open("POST", "/api/beacon", async ({ req }) => {
    const raw = await readBody(req, BEACON_LIMIT);
    log(`beacon ${describeBeacon(raw)}`);
    return { status: 200, body: { ok: true } };
  });

  router.open("GET", "/api/app/version", () => {
    const staged = deps.test?.appVersion();
    if (staged) return staged;
    return { status: 200, body: defaultManifest(deps.origin()) };
  });
}
