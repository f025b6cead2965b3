#!/usr/bin/env bash
# `velto android check` with the native engine against the embedded Java tools, and against sha256sum, on the same
# APKs in one run: the good fixture and a generated APK of about 50 MB with many classes and assets. Prints the
# times, the ratios and the native engine's peak memory.
# Targets: native at least 50 times faster than Java on the large APK, within 3 times sha256sum, under 64 MB.
#   bench/apk_check.sh   (needs a built velto and velto-devserver, apktool, zipalign, apksigner, hyperfine, time)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELTO_BUILD_DIR:-build}
velto="$PWD/$build/velto"
devserver="$PWD/$build/tools/devserver/velto-devserver"
work=$(mktemp -d "${TMPDIR:-/tmp}/velto-bench.XXXXXX")
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT

# The large APK: the good fixture with 6000 more classes in 60 packages and 48 MB of assets, rebuilt and signed.
apktool d -q -f tests/fixtures/android/apks/good-xiaomi.apk -o "$work/tree" >/dev/null
python3 - "$work/tree" <<'PY'
import os, sys
tree = sys.argv[1]
for p in range(60):
    folder = os.path.join(tree, "smali_classes2", "com", "bench", f"p{p}")
    os.makedirs(folder, exist_ok=True)
    for c in range(100):
        with open(os.path.join(folder, f"C{c}.smali"), "w") as f:
            f.write(f".class public Lcom/bench/p{p}/C{c};\n.super Ljava/lang/Object;\n"
                    f".field public static value:I = 0x{c:x}\n")
assets = os.path.join(tree, "assets", "bench")
os.makedirs(assets, exist_ok=True)
for i in range(400):
    with open(os.path.join(assets, f"a{i}.bin"), "wb") as f:
        f.write(os.urandom(120 * 1024))
PY
apktool b -q "$work/tree" -o "$work/unsigned.apk" >/dev/null
zipalign -f 4 "$work/unsigned.apk" "$work/aligned.apk"
password=$(python3 -c 'import json;d=json.load(open("examples/game/devserver.json"));print(next(k["signing_key"]["password"] for g in d["games"] if g["game_id"]=="310027" for k in g["signing_keys"] if k["platform"]=="android"))')
apksigner sign --ks examples/game/keys/android-demo-game.p12 --ks-pass "pass:$password" --out "$work/large.apk" "$work/aligned.apk"
cp tests/fixtures/android/apks/good-xiaomi.apk "$work/small.apk"
ls -l "$work/small.apk" "$work/large.apk"

"$devserver" --data examples/game/devserver.json --static examples/game/static --port 0 >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/server.log" && break; sleep 0.05; done
export VELTO_HOME="$work/home" XDG_CACHE_HOME="$work/cache"
"$velto" configure --game-id 310027 --build-key 7d3f0a9c2e5b4f61a8c0d9e2b7f4a1c6 \
  --endpoint "$(sed -n 's/^listening on //p' "$work/server.log")" >/dev/null

for apk in small large; do
  # Without a shell between hyperfine and the commands, so that none of them pays for one.
  hyperfine -N --warmup 1 --runs 5 --export-json "$work/$apk.json" \
    -n java "env VELTO_APK_ENGINE=java $velto android check --artifact $work/$apk.apk --output json" \
    -n native "env VELTO_APK_ENGINE=native $velto android check --artifact $work/$apk.apk --output json" \
    -n sha256sum "sha256sum $work/$apk.apk" >/dev/null
  python3 - "$work/$apk.json" "$apk" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
large = sys.argv[2] == "large"  # the targets are set for the large APK
print(f"{sys.argv[2]}: java {r['java']:.3f} s, native {r['native']:.4f} s, sha256sum {r['sha256sum']:.4f} s; "
      f"java/native {r['java'] / r['native']:.1f}x{' (target >= 50)' if large else ''}, "
      f"native/sha256sum {r['native'] / r['sha256sum']:.2f}{' (target <= 3)' if large else ''}")
PY
done
/usr/bin/time -o "$work/memory" -f "native check peak memory on the large APK: %M KB (target < 65536 KB)" \
  env VELTO_APK_ENGINE=native "$velto" android check --artifact "$work/large.apk" --output json >/dev/null 2>&1
cat "$work/memory"
