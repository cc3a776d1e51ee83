#!/usr/bin/env bash
# fenwix update against the tools a team would otherwise reach for, on one machine in one run:
#   1. fetching 16 packages of 10 MB from nginx on 127.0.0.1   vs  curl --parallel
#   2. extracting 200 MB of packages                            vs  cp -r
#   3. checking 16 unchanged packages of 10 MB (MD5 of each)    vs  md5sum
# Each figure is the median wall time of several runs; the ratio is fenwix / the other tool.
# nginx is Debian's (scripts/install-deps.sh), started here on 127.0.0.1 and stopped at the end.
set -euo pipefail
build=${1:-build-bench}
fenwix=$(cd "$build" && pwd)/bin/fenwix
runs=${RUNS:-5}
# FPS unset: fenwix update's own default (uncapped); FPS=60 paces it as a game would.
fps=${FPS:-}
fps_args=()
[ -z "$fps" ] || fps_args=(--fps "$fps")
[ -x "$fenwix" ] || { echo "compare_update: no $fenwix" >&2; exit 1; }
command -v nginx >/dev/null || { echo "compare_update: nginx missing (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/fenwix-bench-update.XXXXXX)
chmod 755 "$work"  # nginx workers run as another user
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Package sets as the updater sees them: 40-hex names, a manifest of their MD5s and its digest.
python3 - "$work" <<'PY'
import hashlib, json, os, sys
work = sys.argv[1]
def write_set(root, app, version, sizes, salt):
    os.makedirs(os.path.join(root, "Packages"), exist_ok=True)
    hashes = {}
    for i, size in enumerate(sizes):
        name = hashlib.sha1(f"package {i}".encode()).hexdigest()
        data = (hashlib.sha256(f"{salt} {i}".encode()).digest() * (size // 32 + 1))[:size]
        data = bytes(b ^ (j * 131 & 255) for j, b in enumerate(data[:4096])) + data[4096:]
        with open(os.path.join(root, "Packages", name), "wb") as f:
            f.write(data)
        hashes[name] = hashlib.md5(data).hexdigest()
    text = json.dumps({"AppVersion": app, "Version": version, "PackageHash": hashes}, indent=2)
    with open(os.path.join(root, "Packages.manifest"), "w") as f:
        f.write(text)
    with open(os.path.join(root, "Packages.manifest.hash"), "w") as f:
        f.write(hashlib.md5(text.encode()).hexdigest())
MB = 1024 * 1024
write_set(f"{work}/old", "1.0.3", "1.0.3.1", [1024] * 16, "old")
write_set(f"{work}/www/Update/Tav/1.0.3", "1.0.3", "1.0.3.2", [10 * MB] * 16, "new")
write_set(f"{work}/big", "1.0.3", "1.0.3.1", [int(12.5 * MB)] * 16, "big")
PY

. "$(dirname "$0")/nginx.sh"
start_nginx "$work/nginx" "$work/www" "/Update/Tav/1.0.3/Packages.manifest.hash"
port=$nginx_port

# Median wall time in seconds of running "$@" $runs times, each after "$prepare".
median() {
  local prepare=$1; shift
  local times=()
  for _ in $(seq "$runs"); do
    eval "$prepare"
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >"$work/last.log" 2>&1 || { echo "compare_update: failed: $*" >&2; tail -20 "$work/last.log" >&2; exit 1; }
    t1=$(date +%s.%N)
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
report() { # label fenwix other goal
  awk -v l="$1" -v a="$2" -v b="$3" -v g="$4" -v o="$5" 'BEGIN {
    r = a / b; printf "%-44s fenwix %.3f s  %-14s %.3f s  ratio %.2fx (goal <= %sx)%s\n", l, a, o, b, r, g, (r <= g ? "" : "  OVER") }'
}

names=$(ls "$work/www/Update/Tav/1.0.3/Packages")
urls=()
for n in $names; do urls+=("-o" "$work/curl/$n" "http://127.0.0.1:$port/Update/Tav/1.0.3/Packages/$n"); done

# 1. Update: the persistent set is the old one, extracted; fenwix fetches digest, manifest and
#    16 packages, checks each and swaps them in.
prep_update='rm -rf "$work/p"; mkdir -p "$work/p"; cp -r "$work/old/Packages" "$work/old/Packages.manifest" "$work/p/"'
t_update=$(median "$prep_update" "$fenwix" update --streaming "$work/old" --persistent "$work/p" --app-version 1.0.3 \
  --update-server "http://127.0.0.1:$port" --quiet "${fps_args[@]}")
t_curl=$(median 'rm -rf "$work/curl"; mkdir -p "$work/curl"' curl -fs --parallel --parallel-max 16 "${urls[@]}")

# 2. Extraction of 200 MB from the streaming folder into an empty persistent folder.
t_extract=$(median 'rm -rf "$work/p"' "$fenwix" update --streaming "$work/big" --persistent "$work/p" --app-version 1.0.3 \
  --update-server "http://127.0.0.1:$port" --extract-only --quiet "${fps_args[@]}")
t_cp=$(median 'rm -rf "$work/cp"' cp -r "$work/big" "$work/cp")

# 3. The check of 16 unchanged packages: the persistent set is the served one already.
prep_same='rm -rf "$work/p"; mkdir -p "$work/p"; cp -r "$work/www/Update/Tav/1.0.3/Packages" "$work/www/Update/Tav/1.0.3/Packages.manifest" "$work/p/"'
eval "$prep_same"
t_check=$(median ':' "$fenwix" update --streaming "$work/old" --persistent "$work/p" --app-version 1.0.3 \
  --update-server "http://127.0.0.1:$port" --quiet "${fps_args[@]}")
t_md5=$(median ':' md5sum "$work"/p/Packages/*)

echo "fenwix update at ${fps:-default (uncapped)} fps, medians of $runs runs"
report "fetch 16 x 10 MB from nginx" "$t_update" "$t_curl" 1.25 "curl --parallel"
report "extract 200 MB" "$t_extract" "$t_cp" 1.5 "cp -r"
report "check 16 unchanged x 10 MB" "$t_check" "$t_md5" 1.2 "md5sum"
