#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: host modules under AddressSanitizer and
# UndefinedBehaviorSanitizer, those that cross threads under ThreadSanitizer, the harness
# protocol, the web UI, the stand-in service, the whole client in a browser, the native
# window smoke test, and the host core built for Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

step() { printf '\n=== %s\n' "$*"; }

step "host modules (ASan + UBSan)"
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_BUILD_SHELL=OFF >/dev/null
cmake --build build-san -j"$(nproc)" --target vorn_unit_tests vorn-harness
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
(cd build-san && ctest --output-on-failure -j2 -L core)

step "host modules that cross threads (ThreadSanitizer)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TSAN=ON -DVORN_BUILD_SHELL=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target vorn_unit_tests
(cd build-tsan && ctest --output-on-failure -j2 -L tsan)

step "host through vorn-harness (sanitized build)"
VORN_HARNESS="$PWD/build-san/vorn-harness" npm --prefix tests run --silent harness

step "web UI"
npm --prefix ui test --silent

step "stand-in service"
npm --prefix service test --silent

step "whole client in chromium: built UI, harness bridge, stand-in service"
VORN_HARNESS="$PWD/build/vorn-harness" npm --prefix tests run --silent e2e

step "window shell: rules, the real window under Xvfb, tray, smoke test"
(cd build && ctest --output-on-failure -LE core)

step "Windows host core under Wine: unit tests and the harness protocol"
scripts/test-windows.sh

printf '\nall tests passed\n'
