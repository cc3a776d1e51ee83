#!/usr/bin/env bash
# `fenwix pack` against `zip -r` (deflate level 6, one thread) and Python's zipfile packing the
# same generated set of 20,000 files and about 200 MB; all in this one run. Each is timed twice,
# alternating, and the faster time kept: this host's timing is noisy in bursts.
# Usage: compare_package_pack.sh BUILD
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

# Seconds one command takes.
timed() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); python3 -c "print($e - $s)"; }
best() { python3 -c "import sys; print(min(float(a) for a in sys.argv[1:] if a))" "$@"; }
single="" zipr=""
for round in 1 2; do
  rm -rf "$work/root1" "$work/zip.zip"
  single=$(best "$single" "$(timed "$fenwix" pack "$work/src" "$work/root1" --app-version 1.0.0 --jobs 1)")
  zipr=$(best "$zipr" "$(cd "$work/src" && timed zip -q -r "$work/zip.zip" Data)")
done
pack=$(timed "$fenwix" pack "$work/src" "$work/root" --app-version 1.0.0)
cmp -s "$work/root1/Packages.manifest" "$work/root/Packages.manifest" || { echo "pack output differs between --jobs 1 and the default"; exit 1; }
py=$(cd "$work/src" && timed python3 -m zipfile -c "$work/python.zip" Data)
verify=$(timed "$fenwix" verify "$work/root" --deep)
packed=$(du -sb "$work/root/Packages" | cut -f1)
zipped=$(stat -c %s "$work/zip.zip")

python3 - "$single" "$pack" "$zipr" "$py" "$verify" "$bytes" "$packed" "$zipped" "$(nproc)" <<'PY'
import sys
single, pack, zipr, py, verify, size, packed, zipped, cores = map(float, sys.argv[1:])
print("fenwix pack --jobs 1: %.2f s (%.0f MB/s) for %.0f MB in 20000 files, %.1f MB of packages"
      % (single, size / 1e6 / single, size / 1e6, packed / 1e6))
print("fenwix pack (%d threads): %.2f s (%.0f MB/s)" % (cores, pack, size / 1e6 / pack))
print("zip -r (one thread): %.2f s, %.1f MB; fenwix pack --jobs 1 takes %.2fx its time (goal <= 1.0x)"
      % (zipr, zipped / 1e6, single / zipr))
print("python3 -m zipfile -c (one thread): %.2f s; fenwix pack takes %.2fx its time with one thread, %.2fx with all"
      % (py, single / py, pack / py))
print("fenwix verify --deep (digest, decipher, read every entry): %.2f s" % verify)
PY
