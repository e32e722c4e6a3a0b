// What the service announces, as alice sees it: the unread count on the Me tab, the notification
// centre with one read and all read, and an operator notice arriving as a banner.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { serviceCall, signInToChats, startClient, until } from "./env.mjs";

const { after, before, it } = withLimit(E2E_LIMIT_MS);

const tag = Date.now().toString(36);
const meRow = (page) => page.locator(".me-row", { hasText: "Notifications" });

async function openMe(page) {
  await page.locator('.nav-rail [data-screen="me"]').click();
  await meRow(page).waitFor();
}

describe("notifications", { concurrency: false }, () => {
  let env;
  let page;
  let aliceId;

  before(async () => {
    env = await startClient();
    aliceId = (await serviceCall(env.service, "POST", "/api/auth/login", { identifier: "alice", password: "alice123" })).user.id;
    await serviceCall(env.service, "POST", "/__test/notifications", { user_id: aliceId, title: `Release ${tag}`, text: "Vorn 1.5 is out" });
    await serviceCall(env.service, "POST", "/__test/notifications", { user_id: aliceId, kind: "ad", title: "", text: "Half-price stickers" });
    ({ page } = await env.newPage());
    await signInToChats(page, "alice", "alice123");
  });
  after(async () => env?.stop());

  it("counts two unread, one after reading one, none after marking all read", async () => {
    await openMe(page);
    await meRow(page).locator(".me-row-badge", { hasText: "2" }).waitFor();
    await meRow(page).click();
    const centre = page.locator(".notif-center");
    await centre.locator(".notif-item.unread").nth(1).waitFor();
    // The ad without a title shows its tag as the title and again as the tag.
    assert.equal(await centre.locator(".notif-item", { hasText: "Half-price stickers" }).getByText("Ad", { exact: true }).count(), 2);
    await centre.locator(".notif-item", { hasText: `Release ${tag}` }).click();
    await until(async () => (await centre.locator(".notif-item.unread").count()) === 1, "one left unread");
    assert.equal(await centre.locator(".notif-item.unread", { hasText: "Half-price stickers" }).count(), 1);
    await page.keyboard.press("Escape");
    await centre.waitFor({ state: "detached" });
    await meRow(page).locator(".me-row-badge", { hasText: "1" }).waitFor();

    await meRow(page).click();
    await centre.getByRole("button", { name: "Mark all read" }).click();
    await until(async () => (await centre.locator(".notif-item.unread").count()) === 0, "all read");
    assert.equal(await centre.getByRole("button", { name: "Mark all read" }).isDisabled(), true);
    await page.keyboard.press("Escape");
    await until(async () => (await meRow(page).locator(".me-row-badge").count()) === 0, "no badge");
  });

  it("counts a notification the service pushes at once, and the open centre lists it", async () => {
    await openMe(page);
    await until(async () => (await meRow(page).locator(".me-row-badge").count()) === 0, "no badge yet");
    await serviceCall(env.service, "POST", "/__test/notifications", { user_id: aliceId, title: `Live ${tag}`, text: "pushed" });
    await meRow(page).locator(".me-row-badge", { hasText: "1" }).waitFor();
    await meRow(page).click();
    const centre = page.locator(".notif-center");
    await centre.locator(".notif-item.unread", { hasText: `Live ${tag}` }).waitFor();
    await serviceCall(env.service, "POST", "/__test/notifications", { user_id: aliceId, title: `Second ${tag}`, text: "pushed while open" });
    await centre.locator(".notif-item.unread", { hasText: `Second ${tag}` }).waitFor();
    await centre.getByRole("button", { name: "Mark all read" }).click();
    await until(async () => (await centre.locator(".notif-item.unread").count()) === 0, "all read");
    await page.keyboard.press("Escape");
    await centre.waitFor({ state: "detached" });
  });

  it("shows an operator notice as a banner and counts it", async () => {
    await serviceCall(env.service, "POST", "/__test/admin-notice", { user_id: aliceId, title: `Maintenance ${tag}`, text: "Tonight 02:00-03:00" });
    const banner = page.locator(".notice-banner");
    await banner.getByText(`Maintenance ${tag}`).waitFor();
    await banner.getByText("Tonight 02:00-03:00").waitFor();
    await meRow(page).locator(".me-row-badge", { hasText: "1" }).waitFor();
    await banner.getByRole("button", { name: "Close" }).click();
    await banner.waitFor({ state: "detached" });
  });
});
