// Nearby people with positions given to chromium: wangwu and alice of the demo data (strangers to
// each other) share their positions a few hundred metres apart, see each other, alice says hi and
// wangwu gets her friend request; when he stops sharing he leaves her list. A window without a
// position source says so instead of waiting.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { signIn, startClient, until } from "./env.mjs";

const { after, before, it } = withLimit(E2E_LIMIT_MS);

async function openNearby(page) {
  await page.locator('.nav-rail [data-screen="contacts"]').click();
  await page.getByRole("button", { name: /Nearby/ }).click();
  await page.getByRole("heading", { name: "Nearby" }).waitFor();
}

async function share(page, dialogs) {
  await page.getByRole("button", { name: "Enable Location" }).click();
  await page.getByRole("button", { name: "Clear & Exit" }).waitFor();
  assert.ok(dialogs.some((d) => d.includes("30 minutes")), "the confirmation names the 30 minutes");
}

const row = (page, name) => page.locator(".nearby-row", { hasText: name });

describe("nearby people", { concurrency: false }, () => {
  let env;
  let wang;
  let alice;

  before(async () => {
    env = await startClient();
    wang = await env.newPage({ geolocation: { latitude: 52.52, longitude: 13.405 } });
    alice = await env.newPage({ harness: await env.addHarness(), geolocation: { latitude: 52.523, longitude: 13.41 } });
    await Promise.all([signIn(wang.page, "wangwu", "wangwu12"), signIn(alice.page, "alice", "alice123")]);
  });
  after(async () => env?.stop());

  it("both share their positions and see each other with the distance", async () => {
    await openNearby(wang.page);
    await wang.page.getByText("Your approximate location will be visible to others nearby").waitFor();
    await share(wang.page, wang.dialogs);
    await wang.page.getByText("No one nearby").waitFor();

    await openNearby(alice.page);
    await share(alice.page, alice.dialogs);
    await row(alice.page, "王五").waitFor();
    assert.equal(await row(alice.page, "王五").locator(".nearby-distance").textContent(), "500 m");

    await wang.page.getByRole("button", { name: "Refresh" }).click();
    await row(wang.page, "Alice Lin").waitFor();
    assert.equal(await row(wang.page, "Alice Lin").locator(".nearby-distance").textContent(), "500 m");
  });

  it("alice says hi and wangwu has her friend request", async () => {
    await row(alice.page, "王五").getByRole("button", { name: "Say Hi" }).click();
    await until(() => alice.toasts.includes("Friend request sent to 王五"), "the sent toast");

    await wang.page.locator('.nav-rail [data-screen="contacts"]').click();
    const request = wang.page.locator(".contact-row", { hasText: "Alice Lin" });
    await request.getByRole("button", { name: "Accept" }).waitFor();
    assert.match(await request.textContent(), /Hi from Nearby/);
  });

  it("wangwu stops sharing and leaves alice's list", async () => {
    await openNearby(wang.page);
    await wang.page.getByRole("button", { name: "Clear & Exit" }).click();
    await wang.page.getByRole("button", { name: "Enable Location" }).waitFor();
    assert.ok(wang.dialogs.includes("Clear your location and leave Nearby?"));

    await alice.page.getByRole("button", { name: "Refresh" }).click();
    await alice.page.getByText("No one nearby").waitFor();
    assert.equal(await row(alice.page, "王五").count(), 0);
  });

  it("a window without a position source says it cannot locate instead of waiting", async () => {
    const { page } = await env.newPage();
    await openNearby(page);
    await page.getByRole("button", { name: "Enable Location" }).click();
    await page.locator(".nearby-message", { hasText: /^Can't get your location: / }).waitFor({ timeout: 30_000 });
    assert.equal(await page.getByRole("button", { name: "Clear & Exit" }).count(), 0);
  });

  // Last: the service goes away for good.
  it("with the service gone, the dark Chinese screen says why and tries again on request", async () => {
    const { page } = await env.newPage({ colorScheme: "dark", locale: "zh-CN", harness: await env.addHarness() });
    await signIn(page, "alice", "alice123");
    await env.stopService();
    await page.locator('.nav-rail [data-screen="contacts"]').click();
    await page.getByRole("button", { name: /附近的人/ }).click();
    const retry = page.getByRole("button", { name: "重试" });
    await retry.waitFor();
    assert.notEqual(await page.locator(".nearby-message").textContent(), "");
    await retry.click();
    await retry.waitFor();
    assert.equal(await page.getByRole("button", { name: "清除位置并退出" }).count(), 0);
  });
});
