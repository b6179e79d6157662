#!/usr/bin/env bash
# Configures and builds the x64 tree (everything) and the x86 tree (the x86 deliverables).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

cmake -S "$root" -B "$root/build/x64" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/x64" -j "$jobs"

cmake -S "$root" -B "$root/build/x86" -DOVN_X86_ONLY=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/x86" -j "$jobs"
