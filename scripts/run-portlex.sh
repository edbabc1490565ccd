#!/usr/bin/env bash
# Installs what is needed, builds portlex and starts it. Arguments are passed to portlex.
# Without a display it runs on a virtual display (Xvfb) and shows what the programs did.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
program=$PWD/build/shell/portlex
# The hidden browser's engine refuses to run as root inside its sandbox.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

if [ -n "${DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

echo "No display: running portlex on a virtual display."
exec xvfb-run -a -s "-screen 0 1024x768x24" scripts/demo.sh "$program" "$@"
