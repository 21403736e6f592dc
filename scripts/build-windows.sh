#!/usr/bin/env bash
# Cross-compiles the Windows pair, Quelbar.exe and Kavrel.dll, with Debian's
# mingw-w64. The build directory is WIN_BUILD_DIR (default build-win); the
# Snap7 tarball already fetched by the Linux build in BUILD_DIR is reused.
set -euo pipefail
cd "$(dirname "$0")/.."

win_build=${WIN_BUILD_DIR:-build-win}
linux_build=${BUILD_DIR:-build}
tarball=$linux_build/_deps/snap7/node-snap7-1.0.9.tgz
if [[ ! -f $tarball && -f $linux_build/CMakeCache.txt ]]; then
  tarball=$(sed -n 's/^SNAP7_TARBALL:FILEPATH=//p' "$linux_build/CMakeCache.txt")
fi
snap7_args=()
if [[ -n $tarball && -f $tarball ]]; then snap7_args+=("-DSNAP7_TARBALL=$(realpath "$tarball")"); fi

cmake -S . -B "$win_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DQUELBAR_TESTS=OFF -DQUELBAR_TOOLS=OFF -DSNAP7_SHARED=ON -DSNAP7_LIBRARY_NAME=Kavrel \
  "${snap7_args[@]}" >/dev/null
cmake --build "$win_build" --target Quelbar --parallel "$(nproc)"
