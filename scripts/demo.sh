#!/usr/bin/env bash
# Runs portlex on the current display with tracing on and narrates what happens.
# Uses a private home so the demo leaves the real one alone.
#
#   demo.sh PORTLEX [ARGUMENT...]
#
# From the run script: PORTLEX_CLOUD_LOG, the request log of the running local cloud, and
# PORTLEX_PROGRAM_FILES, the build's programs folder (the old version of the demo
# application lies in its "demo"; the page's update parameters name the new one).
set -euo pipefail
program=$1
shift
cloud_log=${PORTLEX_CLOUD_LOG:?the local cloud request log}
program_files=${PORTLEX_PROGRAM_FILES:?the folder of the demo application}
: "${QTWEBENGINE_CHROMIUM_FLAGS:=--no-sandbox --disable-gpu --disable-background-networking --disable-component-update}"
export QTWEBENGINE_CHROMIUM_FLAGS
# The web engine's start-up report is left out.
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-qt.webenginecontext=false}
home=$(mktemp -d)
first=
trap '[ -z "$first" ] || kill "$first" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_CONFIG_HOME/portlex" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# The cloud's address, from the line it prints once it listens.
for _ in $(seq 50); do
  grep -q '^portlex-cloud: serving' "$cloud_log" 2>/dev/null && break
  sleep 0.1
done
cloud_host=$(sed -n 's|^portlex-cloud: serving .* on http://\([^/]*\)/$|\1|p' "$cloud_log" | head -1)
[ -n "$cloud_host" ] || { echo "the local cloud did not start:"; cat "$cloud_log"; exit 1; }

cat > "$XDG_CONFIG_HOME/portlex/portlex.conf" <<CONF
[diagnostics]
trace=true
ipc_name_prefix=demo$$_
[cloud]
host=$cloud_host
[folders]
program_files=$program_files
system_drive=$home/drive
[launcher]
cookie_timeout_ms=30000
CONF
echo "== settings ($XDG_CONFIG_HOME/portlex/portlex.conf)"
sed 's/^/   /' "$XDG_CONFIG_HOME/portlex/portlex.conf"

# Waits up to 20 s for a request line the cloud logged after line $1, matching $2.
cloud_lines=0
wait_for_request() {
  for _ in $(seq 200); do
    tail -n +"$(($1 + 1))" "$cloud_log" | grep -q -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
show_requests() {
  tail -n +"$(($1 + 1))" "$cloud_log" | grep '^portlex-cloud: [A-Z]' | sed 's/^portlex-cloud: /   cloud saw: /'
}

echo "== first start: portlex $*  (a plain start loads the cloud's login page into the hidden browser)"
cloud_lines=$(wc -l < "$cloud_log")
"$program" "$@" > >(tee "$home/first.out" | sed -u 's/^/   [first] /') 2>&1 &
first=$!
for _ in $(seq 50); do
  xwininfo -root -tree 2>/dev/null | grep -q TEmWeb_Form && break
  sleep 0.1
done
xwininfo -root -tree | grep TEmWeb_Form | sed 's/^ */   window: /'
if wait_for_request "$cloud_lines" 'localversion='; then
  show_requests "$cloud_lines"
else
  echo "   the cloud saw no login page request"; exit 1
fi

echo "== second start: portlex a b  (hands its arguments to the running instance)"
second=0
"$program" a b > >(sed -u 's/^/   [second] /') 2>&1 || second=$?
echo "   exit code $second"
# The running instance traces each window message it receives; it acts on none of them and
# never reads the block, which goes away with the second start.
received=
for _ in $(seq 50); do
  received=$(grep -o 'window message 1128 .*' "$home/first.out" | tail -1) && break
  sleep 0.1
done
if [ -n "$received" ]; then
  echo "   the running instance received: $received (1128 = WM_USER+104; wParam 3: other arguments)"
else
  echo "   the running instance traced no hand-over message"
fi
echo "== ending the first instance"
kill "$first"
wait "$first" 2>/dev/null || true
first=
sleep 0.2  # the rest of its output
rm -f /dev/shm/demo$$_Quorin_MapName

# The demo application "DEMO" is installed in its package folder below the system drive
# ("%systemdrive%\TavrelGroup\Tavrel\DEMO\portlex-demo-app"), in its old version.
package_folder=$home/drive/TavrelGroup/Tavrel/DEMO
mkdir -p "$package_folder"
cp "$program_files/demo/portlex-demo-app" "$package_folder/"

text="initparam=userid=demo|userpass=secret|serverurl=http://$cloud_host/|entcode=DEMO"
login="portlex://login/?$(printf %s "$text" | base64 -w0 | base64 -w0)"
echo "== login start from a page: portlex portlex://login/?<Base64 twice of the UTF-8 text>"
echo "   text: ${text/userpass=secret/userpass=******}"
echo "   portlex asks the cloud for the application, loads its page into the hidden browser;"
echo "   the page's \"UpgradeParams=\" cookie names the package of a new version of the demo"
echo "   application (installed: version 1.0.0.0 in $package_folder)."
echo "   The package updater's download form fetches and installs it, then portlex starts the"
echo "   demo application with the INI file it wrote; the application prints its version and it."
cloud_lines=$(wc -l < "$cloud_log")
status=0
timeout 90 "$program" "$login" 2>&1 | sed -u 's/^/   [login] /' | tee "$home/login.out" || status=$?
[ "$status" -eq 0 ] || { echo "   the login start failed ($status)"; exit 1; }
show_requests "$cloud_lines"
grep -q 'portlex-demo-app 2.0.0.0: started' "$home/login.out" ||
  { echo "   the new version of the demo application did not start"; exit 1; }
echo "== the package folder after the update ($package_folder)"
ls -l "$package_folder" | tail -n +2 | sed 's/^/   /'
if [ -f "$package_folder/upgrade.log" ]; then
  echo "== its update log"
  sed 's/^/   /' "$package_folder/upgrade.log"
fi
echo "== done"
