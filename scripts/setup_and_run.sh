#!/usr/bin/env bash
# Fresh Debian machine: installs what is needed, builds, and runs plydrum on the shipped sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
scripts/build.sh release
status=0
./build/app/plydrum samples/cube.stp -o build/cube.cli || status=$?
echo "plydrum exited with status $status"
