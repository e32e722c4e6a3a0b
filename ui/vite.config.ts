import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The service origin is fixed at build time, from the same setting as the host's.
const serviceOrigin = process.env.VORN_SERVICE_ORIGIN ?? "http://127.0.0.1:8091";

// `vite` alone has no host: with VORN_HARNESS_WS_PORT and VORN_HARNESS_WS_TOKEN set, the dev page
// reaches a running `vorn-harness --ws-port PORT --ws-token TOKEN` through dev/harnessBridge.js,
// installed before the UI's own module runs (scripts/ui-dev.sh starts it all). Builds never
// carry it.
function harnessBridge(): Plugin {
  const port = Number(process.env.VORN_HARNESS_WS_PORT);
  const token = process.env.VORN_HARNESS_WS_TOKEN ?? "";
  return {
    name: "vorn-harness-bridge",
    apply: "serve",
    transformIndexHtml() {
      if (!Number.isInteger(port) || port <= 0 || token === "") return;
      return [
        {
          tag: "script",
          attrs: { type: "module" },
          children:
            `import { installHarnessBridge } from "/dev/harnessBridge.js";\n` +
            `installHarnessBridge(${JSON.stringify({ port, token })});`,
          injectTo: "head-prepend",
        },
      ];
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [harnessBridge()],
  define: {
    __VORN_SERVICE_ORIGIN__: JSON.stringify(serviceOrigin),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The web view loads everything from the embedded assets; keep one script and no
    // module preload polyfill.
    modulePreload: { polyfill: false },
    target: "es2020",
  },
  test: {
    environment: "jsdom",
    globals: true,
    // A limit catches a hang; the default 5 s failed a 2 s test on a loaded 2-core machine.
    testTimeout: 30_000,
    setupFiles: ["src/testSetup.ts"],
  },
});
