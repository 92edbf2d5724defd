#!/bin/sh
# The whole run side by side with Debian's Clp on the public large models:
# reading, set-up, iterations, output stage and peak memory per stage.
# Clp is only an outside program measured in the same run; it is installed
# here (never by the build or the tests) when it is missing.
#
#   bench/whole_run.sh [model.mps ...]
set -e
cd "$(dirname "$0")/.."
if ! command -v clp >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq coinor-clp >/dev/null
fi
make --no-print-directory build >/dev/null
exec build/release/bench/bench_whole_run "$@"
