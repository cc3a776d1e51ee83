#!/usr/bin/env bash
# 16 files of 10 MB from nginx on 127.0.0.1: `curl --parallel` against our web requests driven
# by a 30 fps frame loop (Poll once per frame, Wait for the rest of it) and by a tight loop.
# nginx is the server so that the server is not what is measured. Prints wall times and ratios.
set -euo pipefail
build=${1:-build-bench}
bench="$build/bench/web_bench"
for tool in nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "compare_web: $tool not found (scripts/install-deps.sh)"; exit 1; }
done
[ -x "$bench" ] || { echo "compare_web: $bench not built"; exit 1; }

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/www/Packages" "$work/out"
for i in $(seq 0 15); do
  head -c $((10 * 1024 * 1024)) /dev/urandom > "$work/www/Packages/$i"
done
chmod -R a+rX "$work/www"

. "$(dirname "$0")/nginx.sh"
start_nginx "$work/nginx" "$work/www" "/Packages/0"
base="http://127.0.0.1:$nginx_port"

curl_args=()
for i in $(seq 0 15); do
  curl_args+=(-o "$work/out/$i" "$base/Packages/$i")
done
curl_ms() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.perf_counter()
subprocess.run(["curl", "-sf", "--no-progress-meter", "--parallel", "--parallel-max", "16"] + sys.argv[1:], check=True)
print(f"{(time.perf_counter() - start) * 1000:.1f}")
PY
}
# Best of five runs each, everything in this one run of the script.
best_curl=""
for _ in 1 2 3 4 5; do
  t=$(curl_ms "${curl_args[@]}")
  best_curl=$(python3 -c "print(min(float('$t'), float('${best_curl:-1e18}')))")
done

FENWIX_WEB_BENCH_BASE="$base" "$bench" --benchmark_filter='^Download/' --benchmark_repetitions=5 \
  --benchmark_format=json > "$work/web.json" 2>/dev/null

python3 - "$work/web.json" "$best_curl" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
curl = float(sys.argv[2])
best = {}
for r in runs:
    if r.get("run_type") != "iteration":
        continue
    name = r["run_name"].split("/")[1]
    ms = r["real_time"] if r["time_unit"] == "ms" else r["real_time"] / 1e6
    best[name] = min(best.get(name, 1e18), ms)
mb = 16 * 10
print(f"{'16 x 10 MB from nginx':34} {'wall ms':>9} {'MB/s':>8} {'x curl':>7}")
print(f"{'curl --parallel (to files)':34} {curl:9.1f} {mb * 1048576 / 1e6 / (curl / 1000):8.0f} {1.0:7.2f}")
for name, ms in best.items():
    print(f"{'web requests ' + name:34} {ms:9.1f} {mb * 1048576 / 1e6 / (ms / 1000):8.0f} {ms / curl:7.2f}")
PY
