#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; with "bench", also the reference
# tools the benchmarks compare against. Idempotent: when everything is present it only asks
# dpkg and returns.
#
#   scripts/install-deps.sh          # build and tests
#   scripts/install-deps.sh bench    # ... and the benchmarks' reference tools
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libcurl4-openssl-dev zlib1g-dev libzip-dev libssl-dev
  nlohmann-json3-dev libcli11-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libspdlog-dev rapidjson-dev
)

if [ "${1:-}" = "bench" ]; then
  # bench/compare_web.sh and bench/compare_update.sh run their own nginx on 127.0.0.1 as the
  # reference server.
  PACKAGES+=(nginx-light curl)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
