// Self-update through vorn-harness: the manifest staged on the stand-in service, packages signed
// by the minisign tool and served from a small local server, installed over a copy of a program
// in a temporary folder; under Wine, a real installer handed over to as the harness ends.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { describe } from "node:test";
import { HARNESS_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { DEAD_SERVICE, Harness, hostPath, tempDir, UNDER_WINE } from "../lib/harness.mjs";
import { startStandIn } from "../lib/service.mjs";
import {
  UNINSTALL_KEY,
  buildInstaller,
  installLayout,
  regKeyExists,
  regValue,
  removeAnyInstall,
  waitFor,
} from "../lib/windows.mjs";

const { after, before, it } = withLimit(HARNESS_LIMIT_MS);

const root = resolve(import.meta.dirname, "../..");
const TEST_KEY = join(root, "tests/fixtures/update-key/vorn-test.key");
// The manifest key of the harness under test, and of the other system's build.
const [PLATFORM, OTHER_PLATFORM] = UNDER_WINE ? ["windows-x86_64", "linux-x86_64"] : ["linux-x86_64", "windows-x86_64"];
const TEST_PUB = readFileSync(join(root, "tests/fixtures/update-key/vorn-test.pub")).toString("base64");
const PACKAGE = Buffer.from(`#!/bin/sh\necho "vorn 1.5.0"\n${"#".repeat(20000)}\n`);

async function startService() {
  const standIn = await startStandIn();
  const { origin } = standIn;
  return {
    origin,
    stageManifest: async (body) => {
      const res = await fetch(origin + "/__test/app-version", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ status: 200, body }),
      });
      assert.equal(res.status, 200);
    },
    stop: standIn.stop,
  };
}

// Serves the package at /pkg (and what a test puts in `files` at its path), and at /cut promises
// all of the package but hangs up half-way.
async function startPackageServer() {
  const files = new Map([["/pkg", PACKAGE]]);
  const server = createServer((req, res) => {
    if (files.has(req.url)) {
      const body = files.get(req.url);
      res.writeHead(200, { "content-length": body.length });
      res.end(body);
    } else if (req.url === "/cut") {
      res.writeHead(200, { "content-length": PACKAGE.length });
      res.write(PACKAGE.subarray(0, PACKAGE.length / 2), () => res.destroy());
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((res) => server.listen(0, "127.0.0.1", res));
  return { url: `http://127.0.0.1:${server.address().port}`, files, stop: () => new Promise((r) => server.close(r)) };
}

// The Base64 text of the minisign signature file for `data`, made by the minisign tool.
function minisign(dir, data, { key = TEST_KEY, comment = `version:1.5.0 file:vorn-1.5.0-${PLATFORM}` } = {}) {
  const file = join(dir, `pkg-${Math.random().toString(36).slice(2)}`);
  writeFileSync(file, data);
  execFileSync("minisign", ["-S", "-s", key, "-m", file, "-x", `${file}.minisig`, "-t", comment], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  return readFileSync(`${file}.minisig`).toString("base64");
}

describe("self-update", () => {
  let service, packages, work;
  before(async () => {
    service = await startService();
    packages = await startPackageServer();
    work = tempDir();
  });
  after(async () => {
    await service?.stop();
    await packages?.stop();
    work?.remove();
  });

  // A harness whose update replaces a fresh copy of a real program in a folder of its own.
  async function updater(origin = service.origin) {
    const data = tempDir();
    const appDir = tempDir();
    const target = join(appDir.dir, "vorn");
    copyFileSync("/bin/true", target);
    chmodSync(target, 0o755);
    const original = readFileSync(target);
    const args = ["--update-pubkey", TEST_PUB, "--install-target", hostPath(target)];
    const h = await Harness.start(data.dir, args, origin);
    return {
      h,
      target,
      original,
      appDir: appDir.dir,
      // Another start of the program, on the same folders.
      restart: () => Harness.start(data.dir, args, origin),
      unchanged: () => {
        assert.deepEqual(readFileSync(target), original);
        assert.deepEqual(readdirSync(appDir.dir), ["vorn"]);
      },
      close: async () => {
        await h.close();
        data.remove();
        appDir.remove();
      },
    };
  }

  const offer = (url, signature, extra = {}) =>
    service.stageManifest({
      version: "1.5.0",
      pub_date: "2026-12-20T00:00:00Z",
      platforms: { [PLATFORM]: { url, signature }, [OTHER_PLATFORM]: { url: "https://x/other", signature: "" } },
      ...extra,
    });

  it("offers nothing at the running version, and do_update says it is up to date", async () => {
    await service.stageManifest({ version: "1.4.0", notes: "same", url: `${packages.url}/pkg`, signature: "" });
    const u = await updater();
    try {
      assert.deepEqual(await u.h.call("check_update"), { id: 1, ok: { available: false } });
      assert.deepEqual((await u.h.call("do_update")).err, "当前已是最新版本");
      u.unchanged();
    } finally {
      await u.close();
    }
  });

  const linuxOnly = { skip: UNDER_WINE && "on Windows the package is an installer handed over to (below)" };

  it("installs a newer signed version over the target; the next start runs it", linuxOnly, async () => {
    await offer(`${packages.url}/pkg`, minisign(work.dir, PACKAGE));
    const u = await updater();
    try {
      assert.deepEqual((await u.h.call("check_update")).ok, { available: true, version: "1.5.0", notes: "" });
      assert.deepEqual(await u.h.call("do_update"), { id: 2, ok: null });
      assert.deepEqual(readFileSync(u.target), PACKAGE);
      // The package is a shell script; Windows files carry no execute bit for this machine to
      // run it by, and the unit tests start a replaced Windows program there.
      if (!UNDER_WINE) assert.equal(execFileSync(u.target).toString(), "vorn 1.5.0\n");
    } finally {
      await u.close();
    }
  });

  it(
    "hands over to the signed installer, which runs silently once the program has ended",
    { skip: !UNDER_WINE && "the Windows hand-over", timeout: 3 * HARNESS_LIMIT_MS },
    async () => {
      await removeAnyInstall();
      const { dir } = await installLayout();
      const payload = {
        "vorn.exe": Buffer.from("MZ stand-in for vorn.exe 1.5.0"),
        "WebView2Loader.dll": Buffer.from("MZ stand-in for the loader"),
      };
      for (const [name, bytes] of Object.entries(payload)) writeFileSync(join(work.dir, name), bytes);
      const setup = readFileSync(
        buildInstaller({
          out: join(work.dir, "vorn-setup-1.5.0-x64.exe"),
          version: "1.5.0",
          exe: join(work.dir, "vorn.exe"),
          loader: join(work.dir, "WebView2Loader.dll"),
        }),
      );
      packages.files.set("/setup", setup);
      await offer(`${packages.url}/setup`, minisign(work.dir, setup, { comment: "version:1.5.0 file:vorn-setup-1.5.0-x64.exe" }));
      const installed = () => regValue(UNINSTALL_KEY, "DisplayVersion");

      const u = await updater();
      try {
        assert.deepEqual(await u.h.call("do_update"), { id: 1, ok: null });
        const kept = join(u.appDir, "vorn-update-1.5.0.exe");
        assert.deepEqual(readFileSync(kept), setup);
        // An installer started too early would have run by now.
        await new Promise((r) => setTimeout(r, 2000));
        assert.equal(existsSync(dir.host), false, "installed while the program runs");
        assert.equal(await regKeyExists(UNINSTALL_KEY), false);
        assert.deepEqual(readFileSync(u.target), u.original);

        assert.equal(await u.h.close(), 0);
        assert.equal(await waitFor("the installer to register 1.5.0", installed), "1.5.0");
        for (const [name, bytes] of Object.entries(payload)) assert.deepEqual(readFileSync(join(dir.host, name)), bytes);
        assert.deepEqual(readFileSync(u.target), u.original);

        // The installer stays beside the program until a start finds it spent; one that finds
        // it still ending leaves it to the next.
        await waitFor("a start to remove the spent installer", async () => {
          await (await u.restart()).close();
          return !existsSync(kept);
        });
        assert.deepEqual(readdirSync(u.appDir), ["vorn"]);
      } finally {
        await u.close();
        await removeAnyInstall();
      }
    },
  );

  it("refuses a package signed by another key or cut short, and keeps the program", async () => {
    const other = join(work.dir, "other");
    execFileSync("minisign", ["-G", "-W", "-f", "-p", `${other}.pub`, "-s", `${other}.key`], { stdio: "ignore" });
    const flipped = Buffer.from(PACKAGE);
    flipped[40] ^= 0x01;
    const pkg = `${packages.url}/pkg`;
    const cases = [
      { name: "another key", url: pkg, sig: minisign(work.dir, PACKAGE, { key: `${other}.key` }), why: /made with key/ },
      { name: "flipped byte", url: pkg, sig: minisign(work.dir, flipped), why: /does not match its signature/ },
      {
        name: "cut short",
        url: `${packages.url}/cut`,
        sig: minisign(work.dir, PACKAGE),
        why: /^transfer closed with \d+ bytes remaining/,
      },
    ];
    const u = await updater();
    try {
      for (const c of cases) {
        await offer(c.url, c.sig, { notes: "n" });
        const r = await u.h.call("do_update");
        assert.ok("err" in r, `${c.name}: ${JSON.stringify(r)}`);
        assert.match(r.err, c.why, c.name);
        u.unchanged();
      }
    } finally {
      await u.close();
    }
  });

  it("fails both commands with the transport text when the service is unreachable", async () => {
    const u = await updater(DEAD_SERVICE);
    try {
      for (const cmd of ["check_update", "do_update"]) {
        const r = await u.h.call(cmd);
        assert.match(r.err, /^Failed to connect to 127\.0\.0\.1 port 9/, cmd);
      }
      u.unchanged();
    } finally {
      await u.close();
    }
  });
});
