#!/usr/bin/env bash
# `velto android check` with the native engine against the embedded Java tools, `apksigner verify` alone and
# `openssl dgst -sha256` over the file, on the same APKs in one run: the good fixture (small), a generated dex-heavy
# APK (about 12000 classes, 18 MB), a generated large APK (about 200 MB, v1+v2+v3, content that compresses as a
# game's does) and, when given, an APK of your own. Prints wall times, the native engine's CPU time and peak memory,
# and the ratios.
# Targets: dex-heavy native under a third of `apksigner verify` and at least 50 times faster than Java; large native
# within 2 times `openssl dgst -sha256`; small native under 100 ms; native peak memory under 48 MB on every APK.
#   bench/apk_check.sh [EXTRA.apk]
# Needs a built velto and velto-devserver, apktool, zipalign, apksigner, openssl, hyperfine, python3 and GNU time.
# VELTO_BENCH_DIR keeps the generated APKs there between runs (they take a few minutes to make); VELTO_BENCH_JAVA=0
# leaves the Java engine out (minutes per APK).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${VELTO_BUILD_DIR:-build}
velto="$repo/$build/velto"
devserver="$repo/$build/tools/devserver/velto-devserver"
extra=${1:-}
[[ -z $extra ]] || extra=$(realpath "$extra")
work=$(mktemp -d "${TMPDIR:-/tmp}/velto-bench.XXXXXX")
apks=${VELTO_BENCH_DIR:-$work/apks}
mkdir -p "$apks"
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT

password=$(python3 -c 'import json;d=json.load(open("examples/game/devserver.json"));print(next(k["signing_key"]["password"] for g in d["games"] if g["game_id"]=="310027" for k in g["signing_keys"] if k["platform"]=="android"))')

# make NAME KIND: the generated APK NAME.apk, signed with the example game's key as apksigner chooses (v1, v2 and
# v3 for minSdkVersion 23), made unless it is there already.
make() {
  local name=$1 kind=$2
  [[ -f "$apks/$name.apk" ]] && return
  [[ -d "$work/base" ]] || apktool d -q -f tests/fixtures/android/apks/good-xiaomi.apk -o "$work/base" >/dev/null
  python3 bench/make_apks.py "$work/base" "$work/$name" "$kind"
  apktool b -q "$work/$name" -o "$work/$name.unsigned.apk" >/dev/null
  zipalign -f 4 "$work/$name.unsigned.apk" "$work/$name.aligned.apk"
  apksigner sign --ks examples/game/keys/android-demo-game.p12 --ks-pass "pass:$password" \
    --out "$apks/$name.apk" "$work/$name.aligned.apk"
  rm -rf "$work/$name" "$work/$name".*.apk "$apks/$name.apk.idsig"
}
make dex-heavy dex-heavy
make large large
cp tests/fixtures/android/apks/good-xiaomi.apk "$work/small.apk"
targets=("small:$work/small.apk" "dex-heavy:$apks/dex-heavy.apk" "large:$apks/large.apk")
[[ -z $extra ]] || targets+=("extra:$extra")

"$devserver" --data examples/game/devserver.json --static examples/game/static --port 0 >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/server.log" && break; sleep 0.05; done
export VELTO_HOME="$work/home" XDG_CACHE_HOME="$work/cache"
"$velto" configure --game-id 310027 --build-key 7d3f0a9c2e5b4f61a8c0d9e2b7f4a1c6 \
  --endpoint "$(sed -n 's/^listening on //p' "$work/server.log")" >/dev/null

for target in "${targets[@]}"; do
  name=${target%%:*} apk=${target#*:}
  # Without a shell between hyperfine and the commands, so that none of them pays for one. The Java engine takes
  # minutes on the large APKs: two runs.
  hyperfine -N -i --warmup 1 --runs 7 --export-json "$work/$name.json" \
    -n native "env VELTO_APK_ENGINE=native $velto android check --artifact $apk --output json" \
    -n apksigner "apksigner verify $apk" \
    -n openssl "openssl dgst -sha256 $apk" >/dev/null
  if [[ ${VELTO_BENCH_JAVA:-1} == 1 ]]; then
    hyperfine -N -i --runs 2 --export-json "$work/$name-java.json" \
      -n java "env VELTO_APK_ENGINE=java $velto android check --artifact $apk --output json" >/dev/null
  fi
  /usr/bin/time -o "$work/$name.memory" -f "%M" \
    env VELTO_APK_ENGINE=native "$velto" android check --artifact "$apk" --output json >/dev/null 2>&1 || true
  python3 - "$work" "$name" "$(stat -c %s "$apk")" <<'PY'
import json, os, sys
work, name, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
results = json.load(open(f"{work}/{name}.json"))["results"]
if os.path.exists(f"{work}/{name}-java.json"):
    results += json.load(open(f"{work}/{name}-java.json"))["results"]
r = {x["command"]: x for x in results}
def wall(c): return r[c]["median"]
native = r["native"]
peak = int(open(f"{work}/{name}.memory").read().split()[-1]) / 1024
line = (f"{name} ({size / 1e6:.1f} MB): native {wall('native') * 1000:.0f} ms wall "
        f"({native['min'] * 1000:.0f}-{native['max'] * 1000:.0f}), {(native['user'] + native['system']) * 1000:.0f} ms CPU, "
        f"{peak:.1f} MB peak; apksigner verify {wall('apksigner') * 1000:.0f} ms; openssl {wall('openssl') * 1000:.0f} ms")
if "java" in r:
    line += f"; java {wall('java'):.2f} s"
print(line)
targets = {"small": "native < 100 ms", "dex-heavy": "native/apksigner < 0.33, java/native >= 50",
           "large": "native/openssl <= 2"}.get(name, "")
ratios = f"  native/apksigner {wall('native') / wall('apksigner'):.2f}, native/openssl {wall('native') / wall('openssl'):.2f}"
if "java" in r:
    ratios += f", java/native {wall('java') / wall('native'):.1f}"
print(ratios + (f"  (targets: {targets}, peak < 48 MB)" if targets else "  (target: peak < 48 MB)"))
PY
done
