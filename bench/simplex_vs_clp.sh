#!/bin/sh
# Runs the simplex engine against Clp on the public netlib models (or the
# folder given): installs Debian's coinor-clp when no clp is on the PATH,
# builds the benchmark program, and runs it. Clp serves only as an outside
# reference program; nothing of it is built into or linked with pelmorix.
set -e
cd "$(dirname "$0")/.."
if ! command -v clp > /dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq coinor-clp
fi
BUILD=${BUILD:-build/release}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "${JOBS:-3}" --target bench_simplex_clp
exec "$BUILD/bench/bench_simplex_clp" "$@"
