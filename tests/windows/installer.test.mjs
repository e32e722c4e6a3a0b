// The Windows installer under Wine: what a silent install puts in place, what a silent
// uninstall takes away and what it keeps, and an install over a Vorn that is still running.
// The installers are built here from installer/vorn.nsi around stand-in programs, in the Wine
// prefix named by WINEPREFIX (scripts/test-windows.sh makes one).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";
import { tempDir } from "../lib/harness.mjs";
import { HARNESS_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import {
  RUN_KEY,
  UNINSTALL_KEY,
  URL_KEY,
  buildInstaller,
  hostPathOf,
  install,
  installLayout,
  regKeyExists,
  regValue,
  removeAnyInstall,
  runWine,
  uninstall,
} from "../lib/windows.mjs";

const { after, before, it } = withLimit(HARNESS_LIMIT_MS);

// Starts the installed vorn.exe, here a copy of the prefix's cmd.exe, which runs until its
// input ends; resolves once it runs.
async function startInstalled(dir) {
  const child = spawn("wine", [`${dir.windows}\\vorn.exe`], { stdio: ["pipe", "pipe", "ignore"] });
  const exited = new Promise((res) => child.on("exit", () => res(Date.now())));
  await new Promise((res, rej) => {
    child.stdout.once("data", res);
    child.on("exit", (code) => rej(new Error(`the stand-in Vorn exited ${code} at once`)));
  });
  child.stdout.resume();
  return {
    end: () => {
      child.stdin.end();
      return exited;
    },
  };
}

describe("Windows installer", () => {
  let work, layout;
  const file = (name, content) => {
    const path = join(work.dir, name);
    writeFileSync(path, content);
    return path;
  };
  before(async () => {
    work = tempDir();
    layout = await installLayout();
    await removeAnyInstall();
  });
  after(async () => {
    await removeAnyInstall();
    work?.remove();
  });

  it("installs silently and uninstalls silently, keeping the user's data unless /REMOVEDATA", async () => {
    const cases = [
      { name: "with the loader; data kept", loader: true, options: [], dataKept: true },
      { name: "without the loader; /REMOVEDATA", loader: false, options: ["/REMOVEDATA"], dataKept: false },
    ];
    for (const [i, c] of cases.entries()) {
      const exe = file(`vorn-${i}.exe`, `MZ stand-in for vorn.exe, case ${i}`);
      const loader = c.loader ? file("WebView2Loader.dll", "MZ stand-in for the loader") : undefined;
      const setup = buildInstaller({ out: join(work.dir, `setup-${i}.exe`), version: "1.4.0", exe, loader });
      assert.equal(await install(setup), 0, c.name);

      const { dir } = layout;
      const program = `${dir.windows}\\vorn.exe`;
      assert.deepEqual(
        readdirSync(dir.host).sort(),
        c.loader ? ["WebView2Loader.dll", "uninstall.exe", "vorn.exe"] : ["uninstall.exe", "vorn.exe"],
        c.name,
      );
      assert.deepEqual(readFileSync(join(dir.host, "vorn.exe")), readFileSync(exe), c.name);
      if (loader) assert.deepEqual(readFileSync(join(dir.host, "WebView2Loader.dll")), readFileSync(loader));
      assert.ok(readFileSync(layout.shortcut).includes(Buffer.from(program, "utf16le")), `${c.name}: shortcut`);
      const keys = [
        [URL_KEY, "", "URL:Vorn"],
        [URL_KEY, "URL Protocol", ""],
        [`${URL_KEY}\\DefaultIcon`, "", `${program},0`],
        [`${URL_KEY}\\shell\\open\\command`, "", `"${program}" "%1"`],
        [UNINSTALL_KEY, "DisplayName", "Vorn"],
        [UNINSTALL_KEY, "DisplayVersion", "1.4.0"],
        [UNINSTALL_KEY, "Publisher", "Vorn developers"],
        [UNINSTALL_KEY, "InstallLocation", dir.windows],
        [UNINSTALL_KEY, "DisplayIcon", `${program},0`],
        [UNINSTALL_KEY, "UninstallString", `"${dir.windows}\\uninstall.exe"`],
        [UNINSTALL_KEY, "QuietUninstallString", `"${dir.windows}\\uninstall.exe" /S`],
        [UNINSTALL_KEY, "NoModify", "0x1"],
        [UNINSTALL_KEY, "NoRepair", "0x1"],
      ];
      for (const [key, name, value] of keys) {
        assert.equal(await regValue(key, name), value, `${c.name}: ${key} ${name || "(default)"}`);
      }

      // What the program itself adds: its data, an update's installer that has run and, when
      // the user turns it on, autostart.
      writeFileSync(join(dir.host, "vorn-update-1.4.1.exe"), "MZ an update's installer");
      mkdirSync(layout.data, { recursive: true });
      writeFileSync(join(layout.data, "vorn.key"), "the user's key");
      await runWine("reg", ["add", RUN_KEY, "/v", "Vorn", "/d", `"${program}" --autostart`, "/f"]);
      assert.equal(await regValue(RUN_KEY, "Vorn"), `"${program}" --autostart`);

      await uninstall(c.options);
      assert.equal(existsSync(dir.host), false, `${c.name}: install folder`);
      assert.equal(existsSync(layout.shortcut), false, `${c.name}: shortcut`);
      assert.equal(await regKeyExists(URL_KEY), false, `${c.name}: vorn: handler`);
      assert.equal(await regValue(RUN_KEY, "Vorn"), null, `${c.name}: autostart`);
      assert.equal(existsSync(join(layout.data, "vorn.key")), c.dataKept, `${c.name}: data`);
    }
  });

  it("waits for a Vorn still running before replacing it, and gives up after its bound", async () => {
    const cmd = await hostPathOf("C:\\windows\\system32\\cmd.exe");
    const next = file("vorn-1.5.0.exe", "MZ stand-in for vorn.exe 1.5.0");
    const setups = {
      old: buildInstaller({ out: join(work.dir, "setup-old.exe"), version: "1.4.0", exe: cmd }),
      next: buildInstaller({ out: join(work.dir, "setup-next.exe"), version: "1.5.0", exe: next }),
      impatient: buildInstaller({ out: join(work.dir, "setup-short.exe"), version: "1.5.0", exe: next, freeTries: 2 }),
    };
    assert.equal(await install(setups.old), 0);
    const installed = join(layout.dir.host, "vorn.exe");
    const vorn = await startInstalled(layout.dir);
    let vornEnded;
    try {
      assert.equal(await install(setups.impatient), 2, "aborted by the script");
      assert.deepEqual(readFileSync(installed), readFileSync(cmd));
      assert.equal(await regValue(UNINSTALL_KEY, "DisplayVersion"), "1.4.0");

      const installing = install(setups.next).then((code) => ({ code, at: Date.now() }));
      const first = await Promise.race([installing, new Promise((r) => setTimeout(() => r("waiting"), 3000))]);
      assert.equal(first, "waiting", "the installer must not finish while vorn.exe runs");
      vornEnded = await vorn.end();
      const done = await installing;
      assert.equal(done.code, 0);
      assert.ok(done.at >= vornEnded, "the installer finished before the program ended");
    } finally {
      if (vornEnded === undefined) await vorn.end();
    }
    assert.deepEqual(readFileSync(installed), readFileSync(next));
    assert.equal(await regValue(UNINSTALL_KEY, "DisplayVersion"), "1.5.0");
  });
});
