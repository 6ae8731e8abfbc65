#!/usr/bin/env bash
# Installs the Debian packages that building and testing plydrum need.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config ccache zlib1g-dev libminizip-dev libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-dev lld)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
