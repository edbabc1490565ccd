#!/usr/bin/env bash
# Runs portlex on the current display with tracing on and narrates what happens.
# Uses a private home so the demo leaves the real one alone.
set -euo pipefail
program=$1
shift
home=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_CONFIG_HOME/portlex" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '[diagnostics]\ntrace=true\nipc_name_prefix=demo%s_\n' "$$" > "$XDG_CONFIG_HOME/portlex/portlex.conf"

echo "== first start: portlex $*"
"$program" "$@" 2>&1 | sed 's/^/   [first] /' &
for _ in $(seq 50); do
  xwininfo -root -tree 2>/dev/null | grep -q TEmWeb_Form && break
  sleep 0.1
done
xwininfo -root -tree | grep TEmWeb_Form | sed 's/^ */   window: /'

echo "== second start: portlex a b  (hands its arguments to the running instance)"
"$program" a b
echo "   exit code $?; block text: $(tr -d '\0' < /dev/shm/demo$$_Quorin_MapName | cut -c1-80)"
sleep 0.5
echo "== the running instance keeps going; ending the demo"
rm -f /dev/shm/demo$$_Quorin_MapName
