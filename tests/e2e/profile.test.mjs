// The Me tab with two people on host cores of their own against one stand-in service: alice of the
// demo data, and wangwu, whom nobody knows yet. wangwu's camera is chromium's fake capture device
// showing the QR image of alice's own card; he finds her with it, and they become friends. Then
// alice edits her profile and picture, resets her code, saves messages as favorites and switches
// the language; wangwu joins her group from a deep link that came before he signed in.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { serviceCall, signIn, startClient, until } from "./env.mjs";

const { after, before, it } = withLimit(E2E_LIMIT_MS);

const tag = Date.now().toString(36);
const FRAME_W = 640;
const FRAME_H = 480;

const openTab = async (page, screen) => {
  await page.locator(`.nav-rail [data-screen="${screen}"]`).click();
};
const openMe = async (page) => {
  await openTab(page, "me");
  await page.locator(".me-profile").waitFor();
};
const profileRow = (page, label) => page.locator(".me-card .me-row", { has: page.locator(".me-row-label", { hasText: new RegExp(`^${label}$`) }) });

// One frame of YUV 4:2:0 video: the grey picture centred on white, no colour.
function y4mOf(grey, side) {
  const y = Buffer.alloc(FRAME_W * FRAME_H, 255);
  const left = (FRAME_W - side) >> 1;
  const top = (FRAME_H - side) >> 1;
  for (let r = 0; r < side; r++) for (let c = 0; c < side; c++) y[(top + r) * FRAME_W + left + c] = grey[r * side + c];
  const chroma = Buffer.alloc((FRAME_W / 2) * (FRAME_H / 2) * 2, 128);
  return Buffer.concat([Buffer.from(`YUV4MPEG2 W${FRAME_W} H${FRAME_H} F10:1 Ip A1:1 C420jpeg\nFRAME\n`), y, chroma]);
}

describe("the Me tab, profiles, codes and favorites", { concurrency: false }, () => {
  let env;
  let alice;
  let wang;
  let code;

  before(async () => {
    env = await startClient();
    alice = await env.newPage();
    await signIn(alice.page, "alice", "alice123");
  });
  after(async () => env?.stop());

  it("alice's QR card shows her share code, and wangwu's camera reads it and opens her profile", async () => {
    const { page } = alice;
    await openMe(page);
    await page.locator(".me-profile").click();
    await profileRow(page, "QR Card").click();
    const img = page.locator(".qr-card .qr-box canvas[data-drawn]");
    await img.waitFor();
    code = await img.getAttribute("data-code");
    assert.match(code, /^[0-9a-z]{16}$/);
    assert.equal(await img.getAttribute("aria-label"), `vorn-add:${code}`);
    // The card's own picture, as grey levels, becomes the camera's picture.
    const grey = await img.evaluate((el) => {
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 240;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(el, 0, 0, 240, 240);
      const rgba = ctx.getImageData(0, 0, 240, 240).data;
      return Array.from({ length: 240 * 240 }, (_, i) => Math.round((rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2]) / 3));
    });
    await page.locator(".qr-card").getByRole("button", { name: "Close" }).click();

    const video = join(env.dir, "alice-card.y4m");
    writeFileSync(video, y4mOf(grey, 240));
    wang = await env.newPage({
      harness: await env.addHarness(),
      args: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", `--use-file-for-fake-video-capture=${video}`],
    });
    await signIn(wang.page, "wangwu", "wangwu12");
    const beacons = [];
    wang.page.on("request", (r) => {
      if (r.url().endsWith("/api/beacon") && r.postData()?.includes("u70scan")) beacons.push(JSON.parse(r.postData()));
    });

    await openTab(wang.page, "contacts");
    await wang.page.getByRole("button", { name: "Scan" }).click();
    const sheet = wang.page.locator(".profile-sheet");
    await sheet.getByText("Vorn ID: alice").waitFor({ timeout: 30_000 });
    assert.equal(await wang.page.locator(".scanner").count(), 0, "the scanner closed");
    assert.deepEqual(beacons, [{ source: "u70scan", path: "jsqr" }]);
    await sheet.getByRole("button", { name: "Add to Contacts" }).click();
    await until(() => wang.toasts.includes("Friend request sent"), "the sent toast");
    await sheet.waitFor({ state: "detached" });
  });

  it("alice accepts, edits her name, region and picture, and wangwu sees the new name and picture", async () => {
    const { page } = alice;
    await openTab(page, "contacts");
    await page.locator(".contact-row", { hasText: "王五" }).getByRole("button", { name: "Accept" }).click();
    await page.locator(".friend-row", { hasText: "王五" }).waitFor();

    await openMe(page);
    await page.locator(".me-profile").click();
    await profileRow(page, "Name").click();
    const input = page.locator(".sheet input");
    assert.equal(await input.inputValue(), "Alice Lin");
    await input.fill("   ");
    assert.equal(await page.locator(".sheet").getByRole("button", { name: "Save" }).isDisabled(), true);
    await input.fill(` Ally ${tag} `);
    await page.locator(".sheet").getByRole("button", { name: "Save" }).click();
    await profileRow(page, "Name").getByText(`Ally ${tag}`).waitFor();

    await profileRow(page, "Region").click();
    await page.locator(".sheet input").fill("Hangzhou");
    await page.locator(".sheet input").press("Enter");
    await profileRow(page, "Region").getByText("Hangzhou").waitFor();

    const picture = Buffer.from(await (await fetch(`${env.service}/files/demo-trail-map.png`)).arrayBuffer());
    await page.locator(".me-screen input[type=file]").setInputFiles({ name: "me.png", mimeType: "image/png", buffer: picture });
    await page.locator(".profile-avatar img.avatar").waitFor();
    const avatar = await page.locator(".profile-avatar img.avatar").getAttribute("src");
    assert.match(avatar, /\/files\/[^/]+\.jpg$/, "compressed to JPEG and uploaded");
    // The stored record is the service's answer: a restart starts with it.
    const stored = JSON.parse(await page.evaluate(() => window.__VORN_IPC__.invoke("kv_get", { key: "user" })));
    assert.equal(stored.nickname, `Ally ${tag}`);
    assert.equal(stored.region, "Hangzhou");
    assert.ok(avatar.endsWith(stored.avatar_url));
    await page.locator(".page-back").click();
    await page.getByText("Vorn ID: alice · Hangzhou").waitFor();

    await openTab(wang.page, "contacts");
    const friend = wang.page.locator(".friend-row", { hasText: `Ally ${tag}` });
    await friend.waitFor({ timeout: 30_000 });
    await until(async () => ((await friend.locator("img.avatar").getAttribute("src").catch(() => null)) ?? "").endsWith(stored.avatar_url), "her picture");
  });

  it("alice resets her code: the old one finds nobody, the new one finds her", async () => {
    const { page } = alice;
    await openProfilePage(page);
    await profileRow(page, "QR Card").click();
    const img = page.locator(".qr-card .qr-box canvas[data-drawn]");
    await img.waitFor();
    assert.equal(await img.getAttribute("data-code"), code, "the same code until reset");
    await page.locator(".qr-card").getByRole("button", { name: "Reset QR code" }).click();
    await until(async () => ((await img.getAttribute("data-code").catch(() => code)) ?? code) !== code, "a new code");
    const fresh = await img.getAttribute("data-code");
    await page.locator(".qr-card").getByRole("button", { name: "Close" }).click();

    const byCode = [];
    wang.page.on("request", (r) => {
      if (r.url().includes("/api/users/by-code/")) byCode.push(r.url().split("/").pop());
    });
    // wangwu's camera still shows the old card: it is read once, refused, and not asked about again.
    await openTab(wang.page, "contacts");
    await wang.page.getByRole("button", { name: "Scan" }).click();
    const scanner = wang.page.locator(".scanner");
    await scanner.locator(".scanner-error", { hasText: "no user has this code" }).waitFor({ timeout: 30_000 });
    await wang.page.waitForTimeout(1500);
    assert.deepEqual(byCode, [code]);
    assert.equal(await wang.page.locator(".profile-sheet").count(), 0);

    // The new code, typed in capitals, finds her.
    await scanner.locator("input").fill(fresh.toUpperCase());
    await scanner.getByRole("button", { name: "Look up" }).click();
    await wang.page.locator(".profile-sheet").getByText("Vorn ID: alice").waitFor();
    assert.deepEqual(byCode, [code, fresh]);
    await wang.page.locator(".profile-sheet").getByRole("button", { name: "Close" }).click();
  });

  it("a deep link that comes before wangwu signs in opens the join sheet once after sign-in, and he joins", async () => {
    const token = await alice.page.evaluate(() => window.__VORN_IPC__.invoke("kv_get", { key: "token" }));
    const group = await alice.page.evaluate(async () => (await window.__VORN_IPC__.invoke("local_conversations", {})).find((c) => c.name === "Weekend Hikers"));
    const invite = await serviceCall(env.service, "POST", `/api/conversations/${group.id}/invite`, {}, token);
    const { page, dialogs } = wang;

    await openMe(page);
    await page.getByRole("button", { name: "Log out" }).click();
    await until(() => dialogs.includes("Log out of Vorn?"), "the logout question");
    await page.locator(".login-card").waitFor();
    // Only the exact form counts; the last good link wins.
    await page.evaluate((c) => {
      window.__vornDeepLink(`VORN://group/${c}`);
      window.__vornDeepLink(`vorn://group/${c.slice(0, 6)}`);
      window.__vornDeepLink(`vorn://group/${c.toUpperCase()}`);
    }, invite.code);
    assert.equal(await page.evaluate(() => sessionStorage.getItem("vornPendingGroup")), invite.code.toUpperCase());

    await signIn(page, "wangwu", "wangwu12");
    const sheet = page.locator(".join-sheet");
    await sheet.getByText("Weekend Hikers").waitFor();
    assert.equal(await page.evaluate(() => sessionStorage.getItem("vornPendingGroup")), null);
    await sheet.getByText("3 members").waitFor();
    await sheet.getByRole("button", { name: "Join group" }).click();
    await page.locator(".chat-view .chat-title", { hasText: "Weekend Hikers (4)" }).waitFor({ timeout: 30_000 });

    await page.reload();
    await page.locator(".conv-list .conv-row").first().waitFor();
    await page.waitForTimeout(1000);
    assert.equal(await page.locator(".join-sheet").count(), 0, "opened once");
  });

  it("alice saves a text, a picture and a voice message from the chat and finds them in favorites", async () => {
    const { page, toasts } = alice;
    await openTab(page, "chats");
    await page.locator(".conv-list .conv-row", { hasText: "Bob Chen" }).click();
    const save = async (selector) => {
      const before = toasts.length;
      await page.locator(selector).last().click({ button: "right", position: { x: 12, y: 12 } });
      await page.locator(".menu-card .menu-item", { hasText: "📌 Favorite" }).click();
      await until(() => toasts.length > before && toasts.at(-1) === "Added to favorites", "the saved toast");
    };
    await page.locator(".chat-view .msg").first().waitFor();
    await save(".msg:has(.msg-voice) .bubble");
    await save(".msg:has(.msg-image) .bubble");
    await save(".msg:has(.msg-text):not(.own) .bubble");
    const text = await page.locator(".msg:has(.msg-text):not(.own) .msg-text").last().textContent();

    await openMe(page);
    await page.getByRole("button", { name: "📌 My Favorites" }).click();
    const rows = page.locator(".fav-row");
    await rows.nth(2).waitFor();
    assert.equal(await rows.count(), 3);
    assert.equal(await rows.nth(0).locator(".msg-text").textContent(), text);
    await rows.nth(1).locator("img.msg-image").waitFor();
    await rows.nth(2).locator(".msg-voice").waitFor();

    await rows.nth(1).getByRole("button", { name: "More" }).click();
    await page.locator(".fav-menu").getByRole("button", { name: "Remove from favorites" }).click();
    await until(async () => (await rows.count()) === 2, "the row removed");
    assert.equal(await rows.locator("img.msg-image").count(), 0);

    await rows.nth(0).locator(".fav-head").click();
    await page.locator(".chat-view .chat-title", { hasText: "Bob Chen" }).waitFor();
  });

  it("the language switch turns the whole UI to Chinese and back, and survives a reload", async () => {
    const { page } = alice;
    await openMe(page);
    await page.getByRole("button", { name: "中文" }).click();
    await page.locator(".page-title", { hasText: "我的" }).waitFor();
    await page.locator('.nav-rail [data-screen="chats"]', { hasText: "聊天" }).waitFor();
    await page.reload();
    await openTab(page, "me");
    await page.locator(".page-title", { hasText: "我的" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "中文" }).getAttribute("aria-pressed"), "true");

    await page.getByRole("button", { name: "English" }).click();
    await page.locator(".page-title", { hasText: /^Me$/ }).waitFor();
    await page.reload();
    await openMe(page);
    const shown = await page.locator(".shell").innerText();
    assert.doesNotMatch(shown.replace("中文", ""), /[\u4e00-\u9fff]/, "no Chinese text in English");
    assert.equal(await page.evaluate(() => localStorage.getItem("vorn_lang")), "en-US");
  });

  it("the media cache shows its size and reads 0 MB after clearing; the update check finds nothing newer", async () => {
    const { page, dialogs } = alice;
    await openMe(page);
    const cache = page.getByRole("button", { name: /^Clear media cache \(\d+\.\d MB\)$/ });
    await cache.waitFor();
    await cache.click();
    await until(() => dialogs.some((d) => /^Clear media cache \(\d+\.\d MB\)\?$/.test(d)), "the clear question");
    await page.getByRole("button", { name: "Clear media cache (0 MB)" }).waitFor();
    await openTab(page, "chats");
    await openMe(page);
    await page.getByRole("button", { name: "Clear media cache (0.0 MB)" }).waitFor();

    await page.getByRole("button", { name: /^Check Update/ }).click();
    await page.locator(".update-status", { hasText: "Up to date" }).waitFor();
  });
});

// The profile page of the Me tab, from wherever alice is.
async function openProfilePage(page) {
  await openMe(page);
  await page.locator(".me-profile").click();
  await page.locator(".me-card .me-row").nth(7).waitFor();
}
