// Two friends of the demo data, alice and bob, each on a host core of their own against one
// stand-in service: alice posts a text with two pictures, bob sees it, likes and comments, alice
// answers and removes his comment, bob looks at alice's own moments, and finally reads his feed
// from the cache with the service gone.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { root, signInToChats, startClient, until } from "./env.mjs";

const { after, before, it } = withLimit(E2E_LIMIT_MS);

const tag = Date.now().toString(36);
const POST = `Ridge walk ${tag}`;
const PICTURES = [
  { name: "small.png", mimeType: "image/png", buffer: readFileSync(join(root, "icons/32x32.png")) },
  { name: "large.png", mimeType: "image/png", buffer: readFileSync(join(root, "icons/128x128.png")) },
];

async function openMoments(page) {
  // Leaving the tab and coming back loads the feed afresh.
  await page.locator('.nav-rail [data-screen="chats"]').click();
  await page.locator('.nav-rail [data-screen="moments"]').click();
  await page.locator(".moments .moment-card").first().waitFor();
}

const card = (page) => page.locator(".moment-card", { hasText: POST });

// Every picture of the card drawn from a real image.
async function picturesShown(page) {
  return card(page)
    .locator(".moment-grid img")
    .evaluateAll((imgs) => imgs.map((i) => i.complete && i.naturalWidth > 0));
}

describe("moments between two friends", { concurrency: false }, () => {
  let env;
  let alice;
  let bob;

  before(async () => {
    env = await startClient();
    alice = await env.newPage();
    bob = await env.newPage({ harness: await env.addHarness() });
    await Promise.all([signInToChats(alice.page, "alice", "alice123"), signInToChats(bob.page, "bob", "bob12345")]);
  });
  after(async () => env?.stop());

  it("alice posts a text with two pictures and sees it first in her feed", async () => {
    const { page } = alice;
    await openMoments(page);
    await page.getByRole("button", { name: "New Post" }).click();
    const composer = page.getByRole("dialog", { name: "New Post" });
    await composer.getByPlaceholder("What's on your mind…").fill(POST);
    await composer.locator('input[type="file"]').setInputFiles(PICTURES);
    await until(async () => (await composer.locator(".composer-tile img").count()) === 2, "two uploaded pictures");
    await composer.getByRole("button", { name: "Post" }).click();
    await composer.waitFor({ state: "detached" });
    await card(page).waitFor();
    assert.equal(await page.locator(".moment-card .moment-text").first().textContent(), POST);
    await until(async () => (await picturesShown(page)).join() === "true,true", "alice's pictures drawn");
  });

  it("bob sees the post with its pictures, likes it and comments", async () => {
    const { page } = bob;
    await openMoments(page);
    await card(page).waitFor();
    await until(async () => (await picturesShown(page)).join() === "true,true", "bob's pictures drawn");
    await card(page).getByRole("button", { name: "Like", exact: true }).click();
    await card(page).getByRole("button", { name: "Like 1" }).waitFor();
    assert.equal(await card(page).locator(".moment-like").textContent(), "♥ 1");

    await card(page).getByRole("button", { name: "Comments", exact: true }).click();
    const drawer = page.getByRole("dialog", { name: "Comments" });
    await drawer.getByText("No comments yet").waitFor();
    await drawer.getByPlaceholder("Comment…").fill(`Lovely view ${tag}`);
    await drawer.getByPlaceholder("Comment…").press("Enter");
    await drawer.getByText(`Lovely view ${tag}`).waitFor();
    await drawer.getByText("Comments (1)").waitFor();
    // Only his own comment carries a delete button for him.
    assert.equal(await drawer.getByRole("button", { name: "Delete" }).count(), 1);
    await page.locator(".menu-backdrop").click({ position: { x: 5, y: 5 } });
    await card(page).getByRole("button", { name: "Comments 1" }).waitFor();
  });

  it("alice sees the like and the comment, replies, and removes bob's comment under her post", async () => {
    const { page } = alice;
    await openMoments(page);
    await card(page).getByRole("button", { name: "Like 1" }).waitFor();
    await card(page).getByRole("button", { name: "Comments 1" }).click();
    const drawer = page.getByRole("dialog", { name: "Comments" });
    const bobs = drawer.locator(".comment-row", { hasText: `Lovely view ${tag}` });
    await bobs.waitFor();
    await bobs.locator(".comment-body").click();
    const reply = drawer.getByPlaceholder("Reply to Bob Chen…");
    await reply.fill("Thanks!");
    await drawer.getByRole("button", { name: "Send" }).click();
    const answer = drawer.locator(".comment-row", { hasText: "Thanks!" });
    await answer.waitFor();
    assert.equal((await answer.locator(".comment-body").textContent()).replace(/\s+/g, " "), "Alice Lin Reply bob: Thanks!");
    await drawer.getByText("Comments (2)").waitFor();

    await bobs.getByRole("button", { name: "Delete" }).click();
    await bobs.waitFor({ state: "detached" });
    await drawer.getByText("Comments (1)").waitFor();
    await page.locator(".menu-backdrop").click({ position: { x: 5, y: 5 } });
    await card(page).getByRole("button", { name: "Comments 1" }).waitFor();
  });

  it("bob opens alice's own moments from the card", async () => {
    const { page } = bob;
    await openMoments(page);
    await card(page).locator(".moment-name").click();
    await page.getByRole("heading", { name: "Alice Lin" }).waitFor();
    await card(page).waitFor();
    const authors = await page.locator(".moment-card .moment-name").allTextContents();
    assert.ok(authors.length > 0 && authors.every((a) => a === "Alice Lin"), `only alice's moments: ${authors}`);
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("heading", { name: "Moments" }).waitFor();
    await until(async () => new Set(await page.locator(".moment-card .moment-name").allTextContents()).size > 1, "everybody's moments again");
  });

  it("bob's feed shows its cached first page with the service gone", async () => {
    const { page } = bob;
    // The first page as the service last gave it, bob's own like included.
    await openMoments(page);
    await card(page).getByRole("button", { name: "Like 1" }).waitFor();
    await env.stopService();
    await page.reload();
    await page.locator('.nav-rail [data-screen="moments"]').click();
    await card(page).getByRole("button", { name: "Like 1" }).waitFor();
    assert.equal(await page.locator(".moment-card .moment-text").first().textContent(), POST);
  });
});
