#!/usr/bin/env bash
# fenwix update against the tools a team would otherwise reach for, on one machine in one run,
# from nginx on 127.0.0.1 configured as docs/SERVING.md says (bench/nginx.sh):
#   1. 16 of 16 packages of 10 MB changed                        vs  curl --parallel of the 16
#   2. extracting 200 MB of packages                             vs  cp -r
#   3. checking 16 unchanged packages of 10 MB (MD5 of each)     vs  md5sum
#   4. 4 of 16 changed                                           vs  curl --parallel of the 4
#                                                                    (into an empty folder, and
#                                                                    writing over the 4 old files)
#   5. the same on a second start (unchanged files verified before, untouched since)
#   6. a package download cut at half (SIGKILL when its part file holds half) and run again:
#      the bytes nginx sent for that package ($bytes_sent, access log) / the package's size
#   7. peak memory (max RSS) of the update of 16 x 10 MB         vs  curl --parallel of the 16
#   8. 16 of 16 changed over https (a CA made here, --ca-file)   vs  curl --parallel --cacert
# Each figure is the median of several runs; the ratio is fenwix / the other tool.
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
for tool in nginx curl openssl python3; do
  command -v "$tool" >/dev/null || { echo "compare_update: $tool missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/fenwix-bench-update.XXXXXX)
[ -d "$work" ] || exit 1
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
    return hashes
MB = 1024 * 1024
write_set(f"{work}/old", "1.0.3", "1.0.3.1", [1024] * 16, "old")
served = write_set(f"{work}/www/Update/Tav/1.0.3", "1.0.3", "1.0.3.2", [10 * MB] * 16, "new")
write_set(f"{work}/big", "1.0.3", "1.0.3.1", [int(12.5 * MB)] * 16, "big")
# Persistent sets that differ from the served one in some packages: the served files, with
# older bytes of the same names from changed/, and a manifest for each mix.
older = write_set(f"{work}/changed", "1.0.3", "1.0.3.1", [10 * MB] * 16, "older")
names = sorted(served)
for label, count in (("four", 4), ("one", 1)):
    mix = dict(served)
    for n in names[:count]:
        mix[n] = older[n]
    with open(f"{work}/{label}.manifest", "w") as f:
        f.write(json.dumps({"AppVersion": "1.0.3", "Version": "1.0.3.1", "PackageHash": mix}, indent=2))
    with open(f"{work}/{label}.names", "w") as f:
        f.write("\n".join(names[:count]) + "\n")
PY
chmod -R a+rX "$work/www"

# A CA of this run and a certificate for 127.0.0.1 it signs, for the https server.
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Fenwix bench CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$tls/server.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
  -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
chmod 644 "$tls"/*
export NGINX_TLS_CERT="$tls/server.pem" NGINX_TLS_KEY="$tls/server.key"

. "$(dirname "$0")/nginx.sh"
start_nginx "$work/nginx" "$work/www" "/Update/Tav/1.0.3/Packages.manifest.hash"
port=$nginx_port
served="$work/www/Update/Tav/1.0.3"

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

names=$(ls "$served/Packages")
urls=()
for n in $names; do urls+=("-o" "$work/curl/$n" "http://127.0.0.1:$port/Update/Tav/1.0.3/Packages/$n"); done
update_args=(update --streaming "$work/old" --persistent "$work/p" --app-version 1.0.3 --quiet "${fps_args[@]}")
fresh_curl='rm -rf "$work/curl"; mkdir -p "$work/curl"'

# 1. Update, 16 of 16 changed: the persistent set is the old one, extracted; fenwix fetches
#    digest, manifest and 16 packages, checks each and swaps them in.
prep_update='rm -rf "$work/p"; mkdir -p "$work/p"; cp -r "$work/old/Packages" "$work/old/Packages.manifest" "$work/p/"'
t_update=$(median "$prep_update" "$fenwix" "${update_args[@]}" --update-server "http://127.0.0.1:$port")
t_curl=$(median "$fresh_curl" curl -fs --parallel --parallel-max 16 "${urls[@]}")

# 2. Extraction of 200 MB from the streaming folder into an empty persistent folder.
t_extract=$(median 'rm -rf "$work/p"' "$fenwix" update --streaming "$work/big" --persistent "$work/p" --app-version 1.0.3 \
  --update-server "http://127.0.0.1:$port" --extract-only --quiet "${fps_args[@]}")
t_cp=$(median 'rm -rf "$work/cp"' cp -r "$work/big" "$work/cp")

# 3. The check of 16 unchanged packages: the persistent set is the served one already.
prep_same='rm -rf "$work/p"; mkdir -p "$work/p"; cp -r "$served/Packages" "$served/Packages.manifest" "$work/p/"'
eval "$prep_same"
t_check=$(median ':' "$fenwix" "${update_args[@]}" --update-server "http://127.0.0.1:$port")
t_md5=$(median ':' md5sum "$work"/p/Packages/*)

# 4. Four of 16 changed: twelve packages are the served ones, four hold older bytes. Every run
#    starts from a fresh copy made with cp: new files, nothing known about them (no digest
#    cache), so the twelve are hashed in full.
four=$(cat "$work/four.names")
urls4=()
for n in $four; do urls4+=("-o" "$work/curl/$n" "http://127.0.0.1:$port/Update/Tav/1.0.3/Packages/$n"); done
older_four='for n in $four; do cp "$work/changed/Packages/$n" "$work/p/Packages/$n"; done; cp "$work/four.manifest" "$work/p/Packages.manifest"'
prep_four='rm -rf "$work/p"; mkdir -p "$work/p"; cp -r "$served/Packages" "$work/p/"; '"$older_four"
t_four=$(median "$prep_four" "$fenwix" "${update_args[@]}" --update-server "http://127.0.0.1:$port")
t_curl4=$(median "$fresh_curl" curl -fs --parallel --parallel-max 16 "${urls4[@]}")
# curl into an empty folder frees no old file; an update replaces four. The same fetch writing
# over the four older files, as an update must (freeing 40 MB costs tens of ms on some disks).
over_curl='rm -rf "$work/curl"; mkdir -p "$work/curl"; for n in $four; do cp "$work/changed/Packages/$n" "$work/curl/$n"; done'
t_curl4_over=$(median "$over_curl" curl -fs --parallel --parallel-max 16 "${urls4[@]}")

# 5. The same on a second start: one update has run on this folder; then before each run only
#    the four changed packages and the manifest get their older bytes back, the twelve others
#    stay untouched since the update that verified them. Each run also frees the four packages
#    the run before it left in the trash (docs/PACKAGES.md, "The swap journal").
eval "$prep_four"
"$fenwix" "${update_args[@]}" --update-server "http://127.0.0.1:$port" >"$work/last.log" 2>&1 ||
  { echo "compare_update: failed: the first update of four" >&2; tail -20 "$work/last.log" >&2; exit 1; }
t_again=$(median "$older_four" "$fenwix" "${update_args[@]}" --update-server "http://127.0.0.1:$port")

# 6. One changed package fetched from the held-back port (NGINX_SLOW_RATE, bench/nginx.sh),
#    the tool killed when its part file holds half the package, then the update run again on the
#    full-speed port; the bytes are what nginx sent for that package in both runs.
one=$(cat "$work/one.names")
one_size=$(stat -c %s "$served/Packages/$one")
rm -rf "$work/p"; mkdir -p "$work/p"; cp -r "$served/Packages" "$work/p/"
cp "$work/changed/Packages/$one" "$work/p/Packages/$one"; cp "$work/one.manifest" "$work/p/Packages.manifest"
log_mark=$(wc -l < "$nginx_access_log")
cut_at=$(python3 - "$work/p" "$one" "$one_size" "$fenwix" "${update_args[@]}" \
    --update-server "http://127.0.0.1:$nginx_slow_port" <<'PY'
import os, signal, subprocess, sys, time
folder, name, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
tool = subprocess.Popen(sys.argv[4:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
package = os.path.join(folder, "Packages", name)
def part_bytes():
    # Whatever file the download writes: any file under the folder named after the package,
    # other than the package itself.
    most = 0
    for root, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(root, f)
            if name in f and path != package:
                try:
                    most = max(most, os.stat(path).st_size)
                except FileNotFoundError:
                    pass
    return most
while tool.poll() is None:
    held = part_bytes()
    if held >= size // 2:
        tool.send_signal(signal.SIGKILL)
        tool.wait()
        print(held)
        sys.exit(0)
    time.sleep(0.001)
print(-1)
PY
)
[ "$cut_at" -gt 0 ] || { echo "compare_update: the update ended before its download reached half" >&2; exit 1; }
"$fenwix" "${update_args[@]}" --update-server "http://127.0.0.1:$port" >"$work/last.log" 2>&1 ||
  { echo "compare_update: failed: the run after the cut" >&2; tail -20 "$work/last.log" >&2; exit 1; }
cmp -s "$work/p/Packages/$one" "$served/Packages/$one" ||
  { echo "compare_update: after the cut and the second run the package is not the served one" >&2; exit 1; }
# The first request is the one cut; what it sent beyond the part file was lost with the process.
read -r moved first requests < <(tail -n +"$((log_mark + 1))" "$nginx_access_log" |
  awk -v u="/Update/Tav/1.0.3/Packages/$one" '$1 == u { b += $3; if (!n++) f = $3 } END { print b + 0, f + 0, n + 0 }')

# 7. Peak memory: the median over the runs of the process's max RSS (KB).
max_rss() { # prepare command...
  local prepare=$1; shift
  local all=()
  for _ in $(seq "$runs"); do
    eval "$prepare"
    all+=("$(python3 -c '
import resource, subprocess, sys
done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if done.returncode == 0 else -1)' "$@")")
  done
  printf '%s\n' "${all[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
rss_update=$(max_rss "$prep_update" "$fenwix" "${update_args[@]}" --update-server "http://127.0.0.1:$port")
rss_curl=$(max_rss "$fresh_curl" curl -fs --parallel --parallel-max 16 "${urls[@]}")
[ "$rss_update" -gt 0 ] && [ "$rss_curl" -gt 0 ] || { echo "compare_update: a peak-memory run failed" >&2; exit 1; }

# 8. Case 1 over https from the TLS port, trusting only this run's CA.
urls_tls=()
for n in $names; do urls_tls+=("-o" "$work/curl/$n" "https://127.0.0.1:$nginx_tls_port/Update/Tav/1.0.3/Packages/$n"); done
t_tls=$(median "$prep_update" "$fenwix" "${update_args[@]}" --update-server "https://127.0.0.1:$nginx_tls_port" \
  --ca-file "$tls/ca.pem")
t_curl_tls=$(median "$fresh_curl" curl -fs --cacert "$tls/ca.pem" --parallel --parallel-max 16 "${urls_tls[@]}")

echo "fenwix update at ${fps:-default (uncapped)} fps, medians of $runs runs, nginx configured as docs/SERVING.md"
report "16 of 16 changed (fetch 16 x 10 MB)" "$t_update" "$t_curl" 1.0 "curl --parallel"
report "extract 200 MB" "$t_extract" "$t_cp" 1.5 "cp -r"
report "check 16 unchanged x 10 MB" "$t_check" "$t_md5" 1.2 "md5sum"
report "4 of 16 changed" "$t_four" "$t_curl4" 1.15 "curl --parallel"
report "4 of 16 changed, second start" "$t_again" "$t_curl4" 1.1 "curl --parallel"
report "4 of 16 changed, curl over the old 4" "$t_four" "$t_curl4_over" 1.15 "curl over old"
report "4 of 16, second start, curl over old 4" "$t_again" "$t_curl4_over" 1.1 "curl over old"
awk -v m="$moved" -v f="$first" -v s="$one_size" -v c="$cut_at" -v n="$requests" 'BEGIN { r = m / s
  printf "%-44s moved %.1f MB for a %.1f MB package (%d requests; the cut one sent %.1f MB, %.1f MB were on disk)  ratio %.2fx (goal <= 1.1x)%s\n",
    "download cut at half, then run again", m / 1048576, s / 1048576, n, f / 1048576, c / 1048576, r, (r <= 1.1 ? "" : "  OVER") }'
awk -v a="$rss_update" -v b="$rss_curl" 'BEGIN { r = a / b
  printf "%-44s fenwix %.1f MB  curl --parallel %.1f MB  ratio %.2fx (goal <= 2x)%s\n",
    "peak memory, 16 x 10 MB update", a / 1024, b / 1024, r, (r <= 2 ? "" : "  OVER") }'
report "16 of 16 changed over https" "$t_tls" "$t_curl_tls" 1.0 "curl --parallel"
