#!/usr/bin/env bash
# `fenwix pack` against Python's zipfile (deflate, one thread) packing the same generated set
# of 20,000 files and about 200 MB; both in this one run. Usage: compare_package_pack.sh BUILD
set -euo pipefail
build=${1:-build-bench}
fenwix="$build/bin/fenwix"
if [ ! -x "$fenwix" ]; then
  echo "compare_package_pack: $fenwix not built (configure with FENWIX_BUILD_TOOLS=ON)"; exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/fenwix-pack-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/src" <<'PY'
import os, random, sys
root = sys.argv[1]
words = [b"level", b"enemy", b"spawn", b"wave", b"gold", b"item", b"quest", b"dialog", b"{", b"}", b"42", b"\n"]
rng = random.Random(1)
for i in range(20000):
    d = os.path.join(root, "Data", "dir%d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    size = 2000 + (i * 2654435761 % 16000)
    if i % 2 == 0:
        parts, n = [], 0
        while n < size:
            w = words[rng.randrange(len(words))] + b" "
            parts.append(w); n += len(w)
        data = b"".join(parts)[:size]
    else:
        data = rng.randbytes(size)
    with open(os.path.join(d, "file%d%s" % (i, ".json" if i % 2 == 0 else ".bin")), "wb") as f:
        f.write(data)
PY
bytes=$(du -sb "$work/src" | cut -f1)

now() { date +%s.%N; }
ts=$(now)
"$fenwix" pack "$work/src" "$work/root1" --app-version 1.0.0 --jobs 1 >/dev/null
t0=$(now)
"$fenwix" pack "$work/src" "$work/root" --app-version 1.0.0 >/dev/null
t1=$(now)
cmp -s "$work/root1/Packages.manifest" "$work/root/Packages.manifest" || { echo "pack output differs between --jobs 1 and the default"; exit 1; }
(cd "$work/src" && python3 -m zipfile -c "$work/python.zip" Data >/dev/null)
t2=$(now)
"$fenwix" verify "$work/root" --deep >/dev/null
t3=$(now)

python3 - "$ts" "$t0" "$t1" "$t2" "$t3" "$bytes" "$(nproc)" <<'PY'
import sys
ts, t0, t1, t2, t3, size, cores = map(float, sys.argv[1:])
single, pack, py, verify = t0 - ts, t1 - t0, t2 - t1, t3 - t2
print("fenwix pack --jobs 1: %.2f s (%.0f MB/s) for %.0f MB in 20000 files" % (single, size / 1e6 / single, size / 1e6))
print("fenwix pack (%d threads): %.2f s (%.0f MB/s)" % (cores, pack, size / 1e6 / pack))
print("python3 -m zipfile -c (one thread): %.2f s; fenwix pack takes %.2fx its time with one thread, %.2fx with all"
      % (py, single / py, pack / py))
print("fenwix verify --deep (digest, decipher, read every entry): %.2f s" % verify)
PY
