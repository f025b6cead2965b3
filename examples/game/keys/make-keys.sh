#!/usr/bin/env bash
# Makes the example games' key material anew and writes it into ../devserver.json:
#   android-<game>.p12            Android keystores (PKCS12, keytool), Base64 in "signing_keys"
#   msa/<bundle id>.cert.pem      self-signed MSA certificates for the bundle IDs of distros that use
#                                 the applog or kwaimonitor domain, in "msa_certs"
#   ios/<game>-distribution.pem   a self-signed stand-in for an Apple distribution certificate; its
#                                 name, serial number and SHA-1 go into the iOS signing key
#   harmonyos/<type>.cer, .p7b    certificate and signed provisioning profile per HarmonyOS key type
#   harmonyos/<game>.p12          the keystore a developer signs HarmonyOS packages with (--p12-file): one EC key
#                                 per key type, named by the signing key's alias, password as the Android keystore
# Needs keytool (default JDK), openssl and jq. Private keys other than the keystores are thrown away.
set -euo pipefail

cd "$(dirname "$0")"
DATA=../devserver.json
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# game id, name, keystore alias, keystore password
GAMES=(
  "310027 demo-game demo demogame2024"
  "310058 other-game other othergame2024"
)
HARMONY_GAME=310027
DAYS=36500

rm -rf msa ios harmonyos android-*.p12
mkdir -p msa ios harmonyos

selfSigned() {  # subject, output certificate (PEM); the key stays in $WORK
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$DAYS" -subj "$1" \
    -keyout "$WORK/$(basename "$2").key" -out "$2" 2>/dev/null
}

b64() { base64 -w0 "$1"; }

for game in "${GAMES[@]}"; do
  read -r id name alias password <<<"$game"

  keytool -genkeypair -alias "$alias" -keyalg RSA -keysize 2048 -validity "$DAYS" -storetype PKCS12 \
    -keystore "android-$name.p12" -storepass "$password" -keypass "$password" \
    -dname "CN=$name, OU=Games, O=Ostrel Demo Studio, L=Shanghai, C=CN" 2>/dev/null

  keys=$(jq -n --arg ks "$(b64 "android-$name.p12")" --arg pw "$password" --arg alias "$alias" \
    '[{platform: "android", signing_key: {keystore: $ks, password: $pw, key_alias: $alias}}]')

  certs='[]'
  for bundle in $(jq -r --arg id "$id" '.games[] | select(.game_id == $id) | .distros
      | ((.android // []) + (.harmonyos // []))[]
      | select((.domains // []) | any(. == "applog" or . == "kwaimonitor")) | .bundle_id' "$DATA" | sort -u); do
    selfSigned "/CN=$bundle/O=Ostrel Demo Studio/OU=MSA/C=CN" "msa/$bundle.cert.pem"
    certs=$(jq --arg b "$bundle" --rawfile pem "msa/$bundle.cert.pem" '. + [{bundle_id: $b, cert_pem: $pem}]' <<<"$certs")
  done

  team=$(printf 'DEMO%06d' "$id")
  cn="Apple Distribution: Ostrel Demo Studio ($team)"
  selfSigned "/UID=$team/CN=$cn/OU=$team/O=Ostrel Demo Studio/C=CN" "ios/$name-distribution.pem"
  serial=$(openssl x509 -in "ios/$name-distribution.pem" -noout -serial | cut -d= -f2)
  sha1=$(openssl x509 -in "ios/$name-distribution.pem" -noout -fingerprint -sha1 | cut -d= -f2 | tr -d :)
  keys=$(jq --arg cn "$cn" --arg serial "$serial" --arg sha1 "$sha1" \
    '. + [{platform: "ios", signing_key: {certificate_name: $cn, certificate_serial_number: $serial,
                                          certificate_sha1: $sha1}}]' <<<"$keys")

  if [[ $id == "$HARMONY_GAME" ]]; then
    selfSigned "/CN=Ostrel Demo Profile Signer/O=Ostrel Demo Studio/C=CN" "$WORK/profile-signer.pem"
    bundle=$(jq -r --arg id "$id" '.games[] | select(.game_id == $id) | .distros.harmonyos[0].bundle_id' "$DATA")
    for type in debug release internal_testing; do
      keytool -genkeypair -alias "${alias}_$type" -keyalg EC -groupname secp256r1 -validity "$DAYS" \
        -storetype PKCS12 -keystore "harmonyos/$name.p12" -storepass "$password" -keypass "$password" \
        -dname "CN=$name $type, OU=HarmonyOS, O=Ostrel Demo Studio, C=CN" 2>/dev/null
      selfSigned "/CN=$name $type/OU=HarmonyOS/O=Ostrel Demo Studio/C=CN" "harmonyos/$type.cer"
      profileType=$([[ $type == debug ]] && echo debug || echo release)
      jq -n --arg type "$profileType" --arg bundle "$bundle" --rawfile cert "harmonyos/$type.cer" '{
          "version-name": "2.0.0", "version-code": 2, "type": $type, "uuid": "0d4a6f1e-3c2b-4e5f-8a9b-7c6d5e4f3a2b",
          "validity": {"not-before": 1735689600, "not-after": 4891363200},
          "bundle-info": {"developer-id": "890086000300123456", "bundle-name": $bundle, "apl": "normal",
                          "app-feature": "hos_normal_app", "distribution-certificate": $cert},
          "issuer": "Ostrel Demo Profile Signer"}' >"$WORK/$type.json"
      openssl cms -sign -binary -nodetach -outform DER -in "$WORK/$type.json" -signer "$WORK/profile-signer.pem" \
        -inkey "$WORK/profile-signer.pem.key" -out "harmonyos/$type.p7b"
      keys=$(jq --arg type "$type" --arg alias "${alias}_$type" --arg profile "$(b64 "harmonyos/$type.p7b")" \
        --arg cert "$(b64 "harmonyos/$type.cer")" \
        '. + [{platform: "harmonyos", type: $type,
               signing_key: {type: $type, key_alias: $alias, profile: $profile, certificate: $cert}}]' <<<"$keys")
    done
  fi

  jq --arg id "$id" --argjson certs "$certs" --argjson keys "$keys" \
    '(.games[] | select(.game_id == $id)) |= (.msa_certs = $certs | .signing_keys = $keys)' "$DATA" >"$WORK/data.json"
  mv "$WORK/data.json" "$DATA"
done
echo "key material written; $DATA updated"
