// The assistant end to end: provider settings through the Me tab, then a polish from the chat
// composer streamed by a fake OpenAI-compatible provider through the real host core.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { describe } from "node:test";
import { E2E_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { startClient, signInToChats } from "./env.mjs";

const { after, before, it } = withLimit(E2E_LIMIT_MS);

const KEY = "sk-e2e-secret";
const PIECES = ["Sounds good — ", "see you on Saturday! ", "I'll bring snacks."];
const ANSWER = PIECES.join("");

// Answers the model list and streams chat completions a piece at a time, slowly enough that the
// page shows the answer growing; records what it was asked.
function fakeProvider() {
  const requests = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", async () => {
      requests.push({ method: req.method, path: req.url, auth: req.headers.authorization, body: body ? JSON.parse(body) : null });
      if (req.headers.authorization !== `Bearer ${KEY}`) {
        res.writeHead(401, { "Content-Type": "application/json" }).end('{"error":"bad key"}');
        return;
      }
      if (req.method === "GET" && req.url === "/v1/models") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ data: [{ id: "fake-mini" }, { id: "fake-large" }] }));
        return;
      }
      if (req.method === "POST" && req.url === "/v1/chat/completions") {
        res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
        const last = JSON.parse(body).messages.at(-1).content;
        const pieces = last === "ping" ? ["pong"] : PIECES;
        for (const p of pieces) {
          res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: p } }] })}\n\n`);
          await new Promise((r) => setTimeout(r, 400));
        }
        res.end("data: [DONE]\n\n");
        return;
      }
      res.writeHead(404).end("not here");
    });
  });
  return new Promise((res) =>
    server.listen(0, "127.0.0.1", () => res({ server, base: `http://127.0.0.1:${server.address().port}/v1`, requests })),
  );
}


describe("assistant", { concurrency: false }, () => {
  let env;
  let provider;
  let page;

  before(async () => {
    provider = await fakeProvider();
    env = await startClient();
    ({ page } = await env.newPage());
    await signInToChats(page, "alice", "alice123");
  });
  after(async () => {
    try {
      await env?.stop();
    } finally {
      await new Promise((r) => (provider ? provider.server.close(r) : r()));
    }
  });

  it("configures a custom provider from the Me tab and checks it", async () => {
    await page.locator('.nav-rail [data-screen="me"]').click();
    await page.getByRole("button", { name: "🤖 AI Assistant" }).click();
    const sheet = page.locator(".ai-sheet");
    await sheet.waitFor();
    assert.equal(await sheet.locator("select").inputValue(), "custom");
    assert.equal(await sheet.getByPlaceholder("Paste this provider API key").count(), 1);

    await sheet.locator("select").selectOption("custom");
    await sheet.getByPlaceholder("https://api.openai.com/v1").fill(`  ${provider.base}/ `);
    await sheet.locator('input[type="password"]').fill(KEY);
    await sheet.getByRole("button", { name: "Save" }).click();
    await sheet.getByText("Saved", { exact: true }).waitFor();
    assert.equal(await sheet.locator('input[type="password"]').inputValue(), "");
    await sheet.getByText("A key is stored on this device").waitFor();

    // The model list comes from the stored setup; the empty model takes the first sorted id.
    await sheet.getByRole("button", { name: "Fetch model list" }).click();
    await sheet.getByText("Model list fetched").waitFor();
    assert.equal(await sheet.getByLabel("Model").inputValue(), "fake-large");
    await sheet.getByRole("button", { name: "Save" }).click();
    await sheet.getByText("Saved", { exact: true }).waitFor();

    await sheet.getByRole("button", { name: "Test connection" }).click();
    await sheet.locator(".ai-success", { hasText: "pong" }).waitFor();
    const ping = provider.requests.findLast((r) => r.path === "/v1/chat/completions");
    assert.deepEqual(ping.body, { model: "fake-large", messages: [{ role: "user", content: "ping" }], stream: true });

    await sheet.getByRole("button", { name: "Back" }).click();
    assert.equal(await page.locator(".ai-sheet").count(), 0);
  });

  it("polishes the composer text: seed shown, nothing sent until asked, answer streamed, then used", async () => {
    await page.locator('.nav-rail [data-screen="chats"]').click();
    await page.locator(".conv-list .conv-row", { hasText: "Bob Chen" }).click();
    const composer = page.getByPlaceholder("Type a message…");
    await composer.fill("ok see u sat, bring snacks maybe");
    const before = provider.requests.length;
    await page.getByRole("button", { name: "Polish" }).click();

    const panel = page.locator(".ai-panel");
    await panel.locator(".ai-bubble", { hasText: "ok see u sat, bring snacks maybe" }).waitFor();
    assert.match(await panel.locator(".ai-head-title").textContent(), /Polish/);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(provider.requests.length, before, "the seed is not sent on its own");

    await panel.getByPlaceholder("Type here…").fill("keep it short");
    await panel.getByPlaceholder("Type here…").press("Enter");
    // The first piece shows while the provider is still writing.
    await panel.locator(".ai-streamed", { hasText: PIECES[0].trim() }).waitFor();
    assert.equal(await panel.getByRole("button", { name: "Use it" }).count(), 0);
    await panel.getByRole("button", { name: "Use it" }).waitFor();
    assert.equal(await panel.locator(".ai-streamed").count(), 0);
    assert.equal(await panel.locator(".ai-bubble", { hasText: ANSWER }).count(), 1);

    const sent = provider.requests.at(-1);
    assert.equal(sent.auth, `Bearer ${KEY}`);
    assert.equal(sent.body.model, "fake-large");
    assert.equal(sent.body.stream, true);
    assert.deepEqual(
      sent.body.messages.map((m) => m.role),
      ["user", "user"],
    );
    assert.match(sent.body.messages[0].content, /^Rewrite the text below[^\n]*\n\nok see u sat, bring snacks maybe$/);
    assert.equal(sent.body.messages[1].content, "keep it short");

    await panel.getByRole("button", { name: "Use it" }).click();
    assert.equal(await page.locator(".ai-panel").count(), 0);
    assert.equal(await composer.inputValue(), ANSWER);
  });
});
