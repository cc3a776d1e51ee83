#!/usr/bin/env bash
# fenwix content update against curl, on one machine in one run: 50 remote bundles of 1 MB
# downloaded from nginx on 127.0.0.1 into an empty cache (catalog check, update, download,
# SHA-256 verification, rename) vs `curl --parallel` of the same 50 files. Median wall time of
# several runs; the ratio is fenwix / curl.
set -euo pipefail
build=${1:-build-bench}
fenwix=$(cd "$build" && pwd)/bin/fenwix
runs=${RUNS:-5}
# FPS unset: the tool's default (uncapped); FPS=60 paces the player as a game would.
fps=${FPS:-0}
[ -x "$fenwix" ] || { echo "compare_content: no $fenwix" >&2; exit 1; }
command -v nginx >/dev/null || { echo "compare_content: nginx missing (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/fenwix-bench-content.XXXXXX)
chmod 755 "$work"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/nginx.sh"
mkdir -p "$work/www"
echo ok > "$work/www/probe"
start_nginx "$work/nginx" "$work/www" "/probe"
port=$nginx_port

python3 - "$work/src" <<'PY'
import hashlib, json, os, sys
src = sys.argv[1]
os.makedirs(src, exist_ok=True)
groups = []
for i in range(50):
    data = b"".join(hashlib.sha256(f"{i} {j}".encode()).digest() for j in range(32768))
    with open(os.path.join(src, f"b{i}.bin"), "wb") as f:
        f.write(data)
    groups.append({"name": f"b{i}", "remote": True, "assets": [{"key": f"b{i}", "file": f"b{i}.bin"}]})
with open(os.path.join(src, "content.json"), "w") as f:
    json.dump({"id": "bench", "groups": groups}, f)
PY
"$fenwix" content keygen "$work/key.pem" "$work/key.pub" >/dev/null
"$fenwix" content build "$work/src" "$work/www" --remote-url "http://127.0.0.1:$port" --signing-key "$work/key.pem" >/dev/null

median() {
  local prepare=$1; shift
  local times=()
  for _ in $(seq "$runs"); do
    eval "$prepare"
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >"$work/last.log" 2>&1 || { echo "compare_content: failed: $*" >&2; tail -20 "$work/last.log" >&2; exit 1; }
    t1=$(date +%s.%N)
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

urls=()
for f in "$work"/www/b*.bundle; do n=$(basename "$f"); urls+=("-o" "$work/curl/$n" "http://127.0.0.1:$port/$n"); done

update=("$fenwix" content update "http://127.0.0.1:$port/catalog.json" --cache "$work/cache" --public-key "$work/key.pub" --quiet --fps "$fps")
# Cold: an empty cache, so the catalog check and update come first.
cold_time=$(median 'rm -rf "$work/cache"' "${update[@]}")
count=$(ls "$work/cache" | grep -c '\.bundle$')
[ "$count" = 50 ] || { echo "compare_content: the cache holds $count bundles, not 50" >&2; exit 1; }
# Downloads alone: the catalog is cached and current, the 50 bundles are missing.
warm_time=$(median 'rm -f "$work"/cache/*.bundle' "${update[@]}")
curl_time=$(median 'rm -rf "$work/curl"; mkdir -p "$work/curl"' curl -fsS --parallel --parallel-max 50 "${urls[@]}")
report() {
  awk -v l="$1" -v a="$2" -v b="$3" 'BEGIN {
    r = a / b; printf "%-52s fenwix %.3f s  curl --parallel %.3f s  ratio %.2fx (goal <= 1.25x)%s\n", l, a, b, r, (r <= 1.25 ? "" : "  OVER") }'
}
report "content update, 50 bundles of 1 MB" "$warm_time" "$curl_time"
report "content update, 50 bundles of 1 MB + catalog update" "$cold_time" "$curl_time"
