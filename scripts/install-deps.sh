#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; with a mode, also what that mode
# needs. Idempotent: when everything is present it asks dpkg once and returns.
#
#   scripts/install-deps.sh          # build and tests
#   scripts/install-deps.sh clang    # ... and clang with its sanitizer and libFuzzer runtimes
#   scripts/install-deps.sh bench    # ... and the benchmarks' reference tools
#   scripts/install-deps.sh clang bench
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev zlib1g-dev libzip-dev libssl-dev
  libdeflate-dev
  nlohmann-json3-dev libcli11-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libspdlog-dev rapidjson-dev
  libsqlite3-dev
  libbox2d-dev
  # The package tests build their zip fixtures with Python's zipfile.
  python3
  # The Java bridge's JNI back end: jni.h, libjvm.so and javac for the project's java/ sources.
  openjdk-17-jdk-headless
  # The windowed player and its screenshots: SDL2 with PNG and TrueType text, a font, Xvfb.
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev fonts-dejavu-core xvfb xauth
)

for mode in "$@"; do
  case "$mode" in
    # `make build-clang`, `make build-fuzz`.
    clang) PACKAGES+=(clang libclang-rt-14-dev) ;;
    # bench/compare_web.sh and bench/compare_update.sh run their own nginx on 127.0.0.1 as the
    # reference server and fetch from it with curl; openssl makes the https case its certificates,
    # zip is what `fenwix pack` is compared with.
    bench) PACKAGES+=(nginx-light curl openssl zip) ;;
    *) echo "install-deps: unknown mode '$mode' (clang, bench)" >&2; exit 2 ;;
  esac
done

# One dpkg-query for all: it prints a line per known package and stays silent on unknown ones.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null \
  | awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qxF "$p" <<<"$installed"; then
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
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
