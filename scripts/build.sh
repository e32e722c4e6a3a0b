#!/usr/bin/env bash
# Builds build/vorn and build/vorn-harness (and the tests) with the web UI embedded.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache reuse compilations across clones of the repository at other paths.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
