#!/usr/bin/env bash
# The demo's content (examples/demo/content, with the game module and the shell's descriptor): a key pair made for this run, the set built and
# signed, served on 127.0.0.1 by `fenwix serve`, brought into a fresh cache by `fenwix content
# update`, listed, and updated once more (nothing to download then). Nothing is kept.
set -euo pipefail
fenwix=${1:-build/bin/fenwix}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/fenwix-demo-content.XXXXXX)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$fenwix" content keygen "$work/key.pem" "$work/key.pub"
# The game's code and the shell's descriptor are build products: put beside a copy of the source.
cp -r "$here/examples/demo/content" "$work/src"
mkdir -p "$work/src/modules" "$work/src/abi" && cp "$(dirname "$fenwix")/demo_game.so" "$work/src/modules/"
"$fenwix" abi --out "$work/src/abi/Fenwix.json"
"$fenwix" content build "$work/src" "$work/published" --remote-url "http://127.0.0.1:$port" \
  --signing-key "$work/key.pem"
"$fenwix" serve "$work/published" --port "$port" >"$work/serve.log" 2>&1 &
server=$!
python3 - "$port" <<'PY'
import sys, time, urllib.request
for _ in range(100):
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/catalog.hash", timeout=1).read()
        break
    except OSError:
        time.sleep(0.05)
PY
"$fenwix" content update "http://127.0.0.1:$port/catalog.json" --cache "$work/cache" --public-key "$work/key.pub"
"$fenwix" content ls "$work/cache"
"$fenwix" content update "http://127.0.0.1:$port/catalog.json" --cache "$work/cache" --public-key "$work/key.pub"
