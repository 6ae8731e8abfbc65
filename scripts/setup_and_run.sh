#!/usr/bin/env bash
# Fresh Debian machine: installs what is needed, builds, and slices the shipped sample into a CLI file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
scripts/build.sh release
./build/app/plydrum samples/cube.stp -o build/cube.cli
echo "Wrote build/cube.cli: $(grep -c '^\$\$LAYER/' build/cube.cli) layers"
head -n 12 build/cube.cli
