#!/usr/bin/env bash
# `ios setup --xcode-autoconf` (native editor) on the example Xcode project with the SDK already in the cache, against
# the same setup without --xcode-autoconf (profile, build data and VeltoSDK.json only) in one run: prints both
# times, their ratio and the autoconf run's peak memory. Targets: autoconf at most 150 ms on an idle machine, peak
# memory under 40 MB.
#   bench/xcode_setup.sh   (needs a built velto and velto-devserver, hyperfine, GNU time)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELTO_BUILD_DIR:-build}
velto="$PWD/$build_dir/velto"
devserver="$PWD/$build_dir/tools/devserver/velto-devserver"
work=$(mktemp -d "${TMPDIR:-/tmp}/velto-bench.XXXXXX")
"$devserver" --data examples/game/devserver.json --static examples/game/static --sdk "$build_dir/examples/sdk" \
  --port 0 >"$work/devserver.log" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true; wait $server_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/devserver.log" 2>/dev/null && break
  sleep 0.05
done
endpoint=$(sed -n 's/^listening on //p' "$work/devserver.log")
[[ -n "$endpoint" ]] || { cat "$work/devserver.log"; exit 1; }

export VELTO_HOME="$work/home"
"$velto" configure --game-id 310027 --build-key 7d3f0a9c2e5b4f61a8c0d9e2b7f4a1c6 --endpoint "$endpoint" \
  --sdk-release-url "$endpoint/sdk/releases" -p bench >/dev/null
mkdir -p "$work/data"
"$velto" ios init --data-dir "$work/data" >/dev/null
cp -R examples/ios-project "$work/orig"
# The first run fills the SDK cache; the measured runs find it complete.
cp -R "$work/orig" "$work/project"
(cd "$work" && "$velto" ios setup --data-dir data --xcode-autoconf --xcode-project project >/dev/null)

fresh="rm -rf $work/project && cp -R $work/orig $work/project"
hyperfine --warmup 2 --runs 20 --prepare "$fresh" --export-json "$work/times.json" \
  -n plain "cd $work/project && $velto ios setup --data-dir $work/data >/dev/null" \
  -n autoconf "cd $work && $velto ios setup --data-dir data --xcode-autoconf --xcode-project project >/dev/null"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"setup {r['plain'] * 1000:.1f} ms, setup --xcode-autoconf {r['autoconf'] * 1000:.1f} ms (target <= 150 ms), "
      f"ratio {r['autoconf'] / r['plain']:.2f}")
PY
eval "$fresh"
cd "$work" && /usr/bin/time -f "setup --xcode-autoconf peak memory: %M KB (target < 40960 KB)" \
  "$velto" ios setup --data-dir data --xcode-autoconf --xcode-project project >/dev/null
