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

# The sample data, with the stand-in document tool's package the build made.
data=$(mktemp -d)
cp -r cloud/sample-data/. "$data"
mkdir -p "$data/activex" && cp build/cloud/activex/portlex2.zip "$data/activex/"
status=0
if [ -n "${DISPLAY:-}" ]; then
  build/cloud/portlex-cloud --data "$data" --log &
  cloud=$!
  trap 'kill "$cloud" 2>/dev/null || true; rm -rf "$data"' EXIT
  "$program" "$@" || status=$?
else
  # The demo reads the cloud's requests from its log and starts the demo application from
  # the build's "programs" folder.
  build/cloud/portlex-cloud --data "$data" --log 2> "$data/cloud.log" &
  cloud=$!
  trap 'kill "$cloud" 2>/dev/null || true; rm -rf "$data"' EXIT
  echo "No display: running portlex on a virtual display."
  PORTLEX_CLOUD_LOG=$data/cloud.log PORTLEX_PROGRAM_FILES=$PWD/build/programs \
    xvfb-run -a -s "-screen 0 1024x768x24" scripts/demo.sh "$program" "$@" || status=$?
fi
exit "$status"
