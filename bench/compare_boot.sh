#!/usr/bin/env bash
# The demo's whole start with its content already cached (`fenwix play` of the folder `fenwix demo`
# leaves, from the splash through the boot scene to the game's first line) vs `fenwix play` of a
# scene that needs no boot (the demo's "Main"). Each time runs from process start to the first line
# a component writes in its Start, the game's first frame; the splash's fixed waits and fades
# (the Splash -> HotUpdateMain span, measured per run) are taken off the start and reported apart.
# Median of several runs; the ratio is start less splash / plain scene.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$build" && pwd)/bin
runs=${RUNS:-5}
# FPS unset: the game's own frame rate (game.json, 60), which paces the boot's steps; FPS=N plays at N.
fps=${FPS:-}
[ -x "$bin/fenwix" ] || { echo "compare_boot: no $bin/fenwix" >&2; exit 1; }
[ -f "$bin/demo_game.so" ] || { echo "compare_boot: no $bin/demo_game.so (target fenwix_demo_game)" >&2; exit 1; }

work=$(mktemp -d /tmp/fenwix-bench-boot.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Once: the demo's whole start, which leaves the game folder, the served content and the cache.
"$bin/fenwix" demo "$here/../examples/demo" --work "$work/demo" >"$work/demo.log" 2>&1 ||
  { echo "compare_boot: fenwix demo failed" >&2; tail -20 "$work/demo.log" >&2; exit 1; }

python3 - "$bin/fenwix" "$work/demo" "$here/../examples/demo" "$runs" "$fps" <<'PY'
import functools, http.server, os, pty, statistics, subprocess, sys, threading, time

fenwix, demo, plain_game, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
fps = ["--fps", sys.argv[5]] if sys.argv[5] else []

# The catalog served again, so the check finds the cache current and nothing to download.
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=os.path.join(demo, "server"))
handler.func.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
url = f"http://127.0.0.1:{server.server_address[1]}"
key = open(os.path.join(demo, "content-key.pub")).read().strip()

def play(args, marks):
    """Seconds from the spawn to the first line holding each mark (a terminal keeps lines unbuffered)."""
    master, slave = pty.openpty()
    t0 = time.perf_counter()
    proc = subprocess.Popen([fenwix, "play", *args], stdout=slave, stderr=slave, stdin=subprocess.DEVNULL)
    os.close(slave)
    seen, text, buf = {}, [], b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        now = time.perf_counter() - t0
        buf += chunk
        *lines, buf = buf.split(b"\n")
        for line in lines:
            line = line.decode(errors="replace")
            text.append(line)
            for m in marks:
                if m not in seen and m in line:
                    seen[m] = now
    os.close(master)
    code = proc.wait()
    missing = [m for m in marks if m not in seen]
    if code != 0 or missing:
        sys.stderr.write(f"compare_boot: fenwix play {' '.join(args)}: exit {code}, never saw {missing}\n")
        sys.stderr.write("\n".join(text[-20:]) + "\n")
        sys.exit(1)
    return seen

boot_args = [os.path.join(demo, "game"), "--scene", "Splash", "--persistent", os.path.join(demo, "game-persistent"),
             "--catalog", url + "/content/catalog.json", "--content-key", key, "--click", "Confirm", "--seconds", "25", *fps]
boot_marks = ["Scene Splash loaded", "Scene HotUpdateMain loaded", "Demo game: welcome"]
plain_args = [plain_game, "--scene", "Main", "--frames", "2", *fps]
plain_marks = ["Main scene started"]

starts, splashes, plains = [], [], []
for _ in range(runs):
    b = play(boot_args, boot_marks)
    splash = b["Scene HotUpdateMain loaded"] - b["Scene Splash loaded"]
    splashes.append(splash)
    starts.append(b["Demo game: welcome"] - splash)
    plains.append(play(plain_args, plain_marks)["Main scene started"])
server.shutdown()

start, splash, plain = statistics.median(starts), statistics.median(splashes), statistics.median(plains)
print(f"{'splash, fixed waits and fades (2 s wait, 2 fades of ~1 s)':<52} {splash:.3f} s (taken off the start below)")
print(f"{'start to the game first frame, content cached':<52} fenwix demo start {start:.3f} s  "
      f"plain scene {plain:.3f} s  ratio {start / plain:.2f}x")
PY
