import { defineConfig } from "vitest/config";

// The service origin is fixed at build time, from the same setting as the host's.
const serviceOrigin = process.env.VORN_SERVICE_ORIGIN ?? "http://127.0.0.1:8091";

export default defineConfig({
  base: "/",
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
  },
});
