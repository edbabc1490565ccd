#!/usr/bin/env bash
# desktop_handler_test.sh <build folder>
# Installs into a temporary prefix with a private HOME where another program handles
# portlex:// links, checks that portlex has become their handler, opens such a link the way a
# browser does (xdg-open) on a private X display and awaits the hand-over in the running
# portlex; then uninstalls and checks that the other program handles them again.
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in xdg-mime xdg-open update-desktop-database desktop-file-validate Xvfb; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

work=$(mktemp -d /tmp/portlex-install-XXXXXX)
manifest=$build/install_manifest.txt
saved_manifest=
[ -e "$manifest" ] && saved_manifest=$work/saved_manifest && cp "$manifest" "$saved_manifest"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "$saved_manifest" ]; then cp "$saved_manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; [ -f "$work/first.log" ] && sed 's/^/  portlex: /' "$work/first.log"; exit 1; }

# Waits until the file holds the line (each check is a read of what is there).
await_line() {
  local file=$1 line=$2
  for _ in $(seq 600); do
    grep -qxF -- "$line" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

prefix=$work/prefix
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$prefix/share
export XDG_RUNTIME_DIR=$work/run
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION \
      GNOME_DESKTOP_SESSION_ID BROWSER DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_CONFIG_HOME/portlex"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Another program already handles portlex:// links: the install must take them over.
mkdir -p "$XDG_DATA_HOME/applications"
cat > "$XDG_DATA_HOME/applications/competitor.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=competitor
Exec=true %u
MimeType=x-scheme-handler/portlex;
ENTRY
update-desktop-database "$XDG_DATA_HOME/applications"
xdg-mime default competitor.desktop x-scheme-handler/portlex

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }
entry=$prefix/share/applications/portlex.desktop
[ -x "$prefix/bin/portlex" ] || fail "no program installed"
[ -x "$prefix/bin/portlexupgrade" ] || fail "no updater installed beside portlex"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qxF "Exec=$prefix/bin/portlex %u" "$entry" || fail "the entry names $(grep ^Exec= "$entry")"
handler=$(xdg-mime query default x-scheme-handler/portlex)
[ "$handler" = portlex.desktop ] || fail "xdg-mime names '$handler' as the handler"

# A running portlex on a private display, its trace lines on standard error. Shared-memory
# names are machine-wide: this run's blocks stay apart from any other.
cat > "$XDG_CONFIG_HOME/portlex/portlex.conf" <<CONF
[diagnostics]
trace=true
ipc_name_prefix=install$$_
CONF
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp > "$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$work/display")
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:-"--no-sandbox --disable-gpu --disable-background-networking --disable-component-update"}
"$prefix/bin/portlex" 2> "$work/first.log" > /dev/null &
pids+=($!)
await_line "$work/first.log" "portlex-main window ready" || fail "portlex did not start"

# The road a browser takes: xdg-open starts the handler with the link, which hands it over.
timeout 60 xdg-open 'portlex://message/?hello' || fail "xdg-open failed"
await_line "$work/first.log" "portlex-window message 1128 wParam 2 lParam 0" ||
  fail "the hand-over did not arrive"

cmake -DMANIFEST="$manifest" -P "$(dirname "$0")/../../cmake/Uninstall.cmake" > /dev/null
[ ! -e "$prefix/bin/portlex" ] && [ ! -e "$entry" ] || fail "uninstall left files"
handler=$(xdg-mime query default x-scheme-handler/portlex)
[ "$handler" = competitor.desktop ] || fail "after uninstall xdg-mime names '$handler'"
echo "PASS"
