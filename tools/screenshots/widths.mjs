// Screenshots across window widths for a person to look at: 480, 800 and 1280 pixels wide, light
// and dark, English and Chinese, with the keyboard focus placed so its ring shows. Per combination:
// the sign-in card, the chats screen with a conversation focused, the open chat with its message
// menu opened from the keyboard, the contacts and the Me screen.
// Usage: node tools/screenshots/widths.mjs [out-dir]   (default /tmp/vorn-width-shots)
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { signInToChats, startClient } from "../../tests/e2e/env.mjs";

const out = resolve(process.argv[2] ?? "/tmp/vorn-width-shots");
mkdirSync(out, { recursive: true });

async function tabTo(page, test, max = 60) {
  for (let i = 0; i < max; i++) {
    await page.keyboard.press("Tab");
    if (await page.evaluate(test)) return;
  }
  throw new Error(`Tab never reached ${test}`);
}

const env = await startClient();
try {
  let signedIn = false;
  for (const width of [480, 800, 1280]) {
    for (const scheme of ["light", "dark"]) {
      for (const locale of ["en-US", "zh-CN"]) {
        const { page, context } = await env.newPage({ viewport: { width, height: 760 }, colorScheme: scheme, locale });
        const shot = async (name) => {
          const file = join(out, `${name}-${width}-${scheme}-${locale}.png`);
          await page.screenshot({ path: file });
          console.log(file);
        };
        if (!signedIn) {
          await page.locator(".login-card").waitFor();
          await tabTo(page, () => document.activeElement?.matches('input[name="identifier"]'));
          await shot("signin");
          await signInToChats(page, "alice", "alice123");
          signedIn = true;
        } else {
          await page.locator(".conv-row").first().waitFor();
        }
        await page.waitForTimeout(400);
        await tabTo(page, () => document.activeElement?.matches(".conv-row") && document.activeElement.textContent.includes("Bob"));
        await shot("chats");
        await page.keyboard.press("Enter");
        await page.locator(".chat-view .msg").first().waitFor();
        await page.waitForTimeout(500);
        await page.locator(".chat-body").focus();
        await page.keyboard.press("ArrowUp");
        await page.keyboard.press("Enter");
        await page.locator('[role="menu"]').waitFor();
        await page.keyboard.press("ArrowDown");
        await shot("chat-menu");
        await page.keyboard.press("Escape");
        await page.keyboard.press("Escape");
        for (const screen of ["contacts", "me"]) {
          await page.locator(`[data-screen="${screen}"]`).click();
          await page.locator("main h1").waitFor();
          await page.waitForTimeout(400);
          await page.keyboard.press("Tab");
          await shot(screen);
        }
        await context.close();
      }
    }
  }
} finally {
  await env.stop();
}
