#!/usr/bin/env bash
# gen-variant against cp on a large signed APK, in one run: prints both times, their ratio and gen-variant's peak
# memory. Target: ratio at most 1.3, peak memory under 64 MB.
#   bench/gen_variant.sh [size-in-MB]   (default 500; needs a built velto, apksigner, zipalign, zip, hyperfine, time)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-500}
velto="$PWD/${VELTO_BUILD_DIR:-build}/velto"
work=$(mktemp -d "${TMPDIR:-/tmp}/velto-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A signed APK of the asked size: the good fixture with one large stored asset, aligned and signed again.
cp tests/fixtures/android/apks/good-xiaomi.apk "$work/base.apk"
mkdir -p "$work/assets"
head -c "${size_mb}M" /dev/urandom > "$work/assets/big.bin"
(cd "$work" && zip -q -0 base.apk assets/big.bin)
zipalign -f 4 "$work/base.apk" "$work/aligned.apk"
password=$(python3 -c 'import json;d=json.load(open("examples/game/devserver.json"));print(next(k["signing_key"]["password"] for g in d["games"] if g["game_id"]=="310027" for k in g["signing_keys"] if k["platform"]=="android"))')
apksigner sign --ks examples/game/keys/android-demo-game.p12 --ks-pass "pass:$password" --out "$work/large.apk" "$work/aligned.apk"
rm -f "$work/base.apk" "$work/aligned.apk" "$work/assets/big.bin"
ls -l "$work/large.apk"

mkdir -p "$work/out"
hyperfine --warmup 1 --runs 5 --prepare "rm -f $work/out/*" --export-json "$work/times.json" \
  -n cp "cp $work/large.apk $work/out/copy.apk" \
  -n gen-variant "$velto android gen-variant --variant bench --apk $work/large.apk --output $work/out"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"cp {r['cp']:.3f} s, gen-variant {r['gen-variant']:.3f} s, ratio {r['gen-variant'] / r['cp']:.2f} (target <= 1.3)")
PY
/usr/bin/time -f "gen-variant peak memory: %M KB (target < 65536 KB)" \
  "$velto" android gen-variant --variant bench --apk "$work/large.apk" --output "$work/out" >/dev/null
apksigner verify "$work/out/bench_large.apk" && echo "the stamped APK verifies"
