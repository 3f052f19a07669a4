#!/usr/bin/env bash
# Installs what is missing, builds Vennorick and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENNORICK_GUI=ON >/dev/null
ninja -C build/release -j "$(nproc)" vennorick vennorick-cli
exec build/release/app/vennorick "$@"
