#!/usr/bin/env bash
# library_consumer_test.sh <build folder> <C++ compiler> [<compile and link flags>]
# Installs the build into a temporary prefix with a private HOME, builds the program of
# consumer/ against that prefix alone (find_package(portlex)), starts the local cloud with a
# user and a document, and has the program log in and download the document.
set -euo pipefail
build=$(cd "$1" && pwd)
compiler=$2
flags=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)

work=$(mktemp -d /tmp/portlex-library-XXXXXX)
manifest=$build/install_manifest.txt
saved_manifest=
[ -e "$manifest" ] && saved_manifest=$work/saved_manifest && cp "$manifest" "$saved_manifest"
cloud_pid=
cleanup() {
  [ -n "$cloud_pid" ] && kill "$cloud_pid" 2>/dev/null && wait "$cloud_pid" 2>/dev/null
  if [ -n "$saved_manifest" ]; then cp "$saved_manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

prefix=$work/prefix
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$TMPDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }
for file in lib/libportlex_business.so lib/cmake/portlex/portlexConfig.cmake \
            include/portlex/business/documents/rnv_doc.h include/portlex/foundation/error.h; do
  [ -e "$prefix/$file" ] || fail "no $file installed"
done

# Only the prefix: the source tree and the build folder are not on the consumer's paths.
cmake -S "$here/consumer" -B "$work/consumer" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$prefix" \
  > "$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "configure the consumer"; }
cmake --build "$work/consumer" > "$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "build the consumer"; }
if grep '^ *INCLUDES = ' "$work/consumer/build.ninja" |
   grep -qF -e "$build" -e "$tree/business" -e "$tree/foundation" -e "$tree/platform"; then
  fail "the consumer reads headers outside the prefix"
fi

# The local cloud with a user and one stored document, on a free port.
data=$work/data
cp -r "$tree/cloud/sample-data/." "$data"
mkdir -p "$data/services/loginman" "$data/documents" "$data/fileman"
echo "ann s3cret" > "$data/services/loginman/users.txt"
seq 1 20000 > "$data/fileman/t7"
printf 'tmpfilename=t7\nfiletime=2024-05-06 07:08:10\nisziped=0\n' > "$data/documents/7.txt"
# Its first line names the address once it listens.
exec 3< <(exec "$build/cloud/portlex-cloud" --data "$data" --listen 127.0.0.1:0 2>&1)
cloud_pid=$!
read -r -t 60 line <&3 || fail "the local cloud did not start"
server=$(sed -n 's|^portlex-cloud: serving .* on \(http://[^/]*/\)$|\1|p' <<< "$line")
[ -n "$server" ] || fail "the local cloud did not start: $line"

target=$work/documents
"$work/consumer/fetch_document" "$server" ann wrong 7 plan.txt "$target" 2> "$work/wrong.log" &&
  fail "a wrong password logged in"
"$work/consumer/fetch_document" "$server" ann s3cret 7 plan.txt "$target" ||
  fail "the program could not log in and download the document"
cmp "$data/fileman/t7" "$target/plan.txt" || fail "the downloaded document differs"
echo "PASS"
