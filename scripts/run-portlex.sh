#!/usr/bin/env bash
# Installs what is needed, builds portlex and starts it, with the local cloud answering on the
# configured cloud host (default 127.0.0.1:18080). Arguments are passed to portlex.
# Without a display it runs on a virtual display (Xvfb) and shows what the programs did.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
program=$PWD/build/shell/portlex
# The hidden browser's engine refuses to run as root inside its sandbox.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

# The sample data, with the stand-in document tool's package the build made, and the new
# version of the demo application packed for the package updater.
data=$(mktemp -d)
cp -r cloud/sample-data/. "$data"
mkdir -p "$data/activex" && cp build/cloud/activex/portlex2.zip "$data/activex/"
mkdir -p "$data/fileman" && cp build/cloud/packages/app-new/portlex-demo-app.zip "$data/fileman/"
build/cloud/portlex-cloud --data "$data" --log 2> "$data/cloud.log" &
cloud=$!
trap 'kill "$cloud" 2>/dev/null || true; rm -rf "$data"' EXIT

# The cloud's address, from the line it prints once it listens.
for _ in $(seq 50); do
  grep -q '^portlex-cloud: serving' "$data/cloud.log" 2>/dev/null && break
  sleep 0.1
done
cloud_host=$(sed -n 's|^portlex-cloud: serving .* on http://\([^/]*\)/$|\1|p' "$data/cloud.log" | head -1)
[ -n "$cloud_host" ] || { echo "the local cloud did not start:"; cat "$data/cloud.log"; exit 1; }

# The demo application's page hands over the update parameters of its package list: the
# package of the new version, as the application program (install kind 4).
params=$(build/cloud/portlex-package-params DEMO "http://$cloud_host/activex/" \
  "$data/fileman/portlex-demo-app.zip:4")
printf 'UpgradeParams=%s; Path=/demo\n' "$params" > "$data/www/demo/index.jsp.cookie"

status=0
if [ -n "${DISPLAY:-}" ]; then
  tail -f "$data/cloud.log" >&2 &
  trap "kill $cloud $! 2>/dev/null || true; rm -rf '$data'" EXIT
  "$program" "$@" || status=$?
else
  # The demo reads the cloud's requests from its log, installs the old version of the demo
  # application and lets the package updater bring it up to date before it starts.
  echo "No display: running portlex on a virtual display."
  PORTLEX_CLOUD_LOG=$data/cloud.log PORTLEX_PROGRAM_FILES=$PWD/build/programs \
    xvfb-run -a -s "-screen 0 1024x768x24" scripts/demo.sh "$program" "$@" || status=$?
fi
exit "$status"
