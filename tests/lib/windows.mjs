// The Windows installer under Wine, for the Node tests: building it from installer/vorn.nsi with
// makensis, running it and its uninstaller silently, and reading what they leave in the Wine
// prefix (files under drive_c, keys through `wine reg`). Everything runs in the prefix named by
// WINEPREFIX, which the caller makes (scripts/test-windows.sh does) and never the default one.
import { execFile, execFileSync, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { promisify } from "node:util";

const root = resolve(import.meta.dirname, "../..");
export const SCRIPT = join(root, "installer/vorn.nsi");
export const ICON = join(root, "icons/icon.ico");
export const UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vorn";
export const URL_KEY = "HKCU\\Software\\Classes\\vorn";
export const RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

const run = promisify(execFile);

let servicesUp = false;

function prefix() {
  const dir = process.env.WINEPREFIX;
  if (!dir) throw new Error("WINEPREFIX is not set: these tests install into a Wine prefix of their own");
  // The first program of a Wine server starts the prefix's services, which hold the standard
  // handles they inherit for as long as the server lives: started here with none of ours, or
  // the pipe of the program that happened to start them would never close.
  if (!servicesUp) {
    execFileSync("wine", ["cmd", "/c", "exit"], { stdio: "ignore" });
    servicesUp = true;
  }
  return dir;
}

// Wine's console programs end their lines with "\r\n".
async function wineText(args) {
  prefix();
  const { stdout } = await run("wine", args);
  return stdout.replace(/\r/g, "");
}

// A path the Windows side named, as this machine names it (inside the prefix's drive_c).
export async function hostPathOf(windowsPath) {
  prefix();
  const { stdout } = await run("winepath", ["-u", windowsPath]);
  return stdout.trim();
}

// A folder of the prefix's user by its environment variable ("LOCALAPPDATA", "APPDATA"), as
// Windows names it and as this machine does.
export async function userFolder(variable) {
  const windows = (await wineText(["cmd", "/c", "echo", `%${variable}%`])).trim();
  return { windows, host: await hostPathOf(windows) };
}

// Where the installer puts Vorn, and where it keeps the user's data and shortcut.
export async function installLayout() {
  const local = await userFolder("LOCALAPPDATA");
  const roaming = await userFolder("APPDATA");
  return {
    dir: { windows: `${local.windows}\\Programs\\Vorn`, host: join(local.host, "Programs/Vorn") },
    data: join(roaming.host, "pub.vorn.client"),
    shortcut: join(roaming.host, "Microsoft/Windows/Start Menu/Programs/Vorn.lnk"),
  };
}

// The value `name` of `key` ("" for its default value) as `reg query` prints it, or null when
// the key or the value is not there.
export async function regValue(key, name) {
  try {
    const out = await wineText(["reg", "query", key, ...(name === "" ? ["/ve"] : ["/v", name])]);
    const shown = name === "" ? "(Default)" : name;
    for (const line of out.split("\n")) {
      // "    NAME    REG_SZ    VALUE": four spaces apart.
      const m = /^ {4}(.+?) {4}(REG_\w+) {4}(.*)$/.exec(line);
      if (m && m[1] === shown) return m[3];
    }
    return null;
  } catch {
    return null;
  }
}

export async function regKeyExists(key) {
  try {
    await wineText(["reg", "query", key]);
    return true;
  } catch {
    return false;
  }
}

// Builds an installer of `version` from the project's script around `exe` (and the WebView2
// loader `loader` when given) into `out`. `freeTries` shortens its wait for a running Vorn.
export function buildInstaller({ out, version, exe, loader, freeTries }) {
  const defines = [`-DVERSION=${version}`, `-DVORN_EXE=${exe}`, `-DICON=${ICON}`, `-DOUTFILE=${out}`];
  if (loader) defines.push(`-DWEBVIEW2_LOADER=${loader}`);
  if (freeTries) defines.push(`-DFREE_TRIES=${freeTries}`);
  execFileSync("makensis", ["-V2", ...defines, SCRIPT], { stdio: ["ignore", "ignore", "inherit"] });
  return out;
}

// Runs a Windows program under Wine to its end; resolves with its exit code.
export function runWine(program, args = []) {
  prefix();
  const child = spawn("wine", [program, ...args], { stdio: ["ignore", "ignore", "inherit"] });
  return new Promise((res, rej) => {
    child.on("error", rej);
    child.on("exit", (code) => res(code));
  });
}

// Polls `check` until it gives a truthy value, for at most `ms`; resolves with that value.
export async function waitFor(what, check, ms = 60_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`not within ${ms} ms: ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

// A silent install; resolves with the installer's exit code.
export function install(setup) {
  return runWine(setup, ["/S"]);
}

// Runs the uninstall entry's QuietUninstallString with `options` and waits until it is done.
// The uninstaller copies itself to the temporary folder and returns at once; the entry is the
// last thing it removes.
export async function uninstall(options = []) {
  const command = await regValue(UNINSTALL_KEY, "QuietUninstallString");
  if (command === null) throw new Error("no Vorn uninstall entry");
  const m = /^"([^"]+)"\s*(.*)$/.exec(command);
  if (!m) throw new Error(`QuietUninstallString not a quoted program: ${command}`);
  const code = await runWine(m[1], [...m[2].split(/\s+/).filter(Boolean), ...options]);
  if (code !== 0) throw new Error(`the uninstaller exited ${code}`);
  await waitFor("the uninstall entry to go", async () => !(await regKeyExists(UNINSTALL_KEY)));
}

// Takes away an install an earlier run left in the prefix, so that a test starts from none.
export async function removeAnyInstall() {
  if (await regKeyExists(UNINSTALL_KEY)) await uninstall();
  const { dir } = await installLayout();
  if (existsSync(dir.host)) throw new Error(`${dir.host} is still there without an uninstall entry`);
}
