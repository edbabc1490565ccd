#!/usr/bin/env bash
# The libFuzzer targets of tests/fuzz, built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz.
#
#   scripts/fuzz.sh build                     configure and build every target
#   scripts/fuzz.sh smoke [runs]              each target a fixed number of runs (default 2000),
#                                             at most 10 seconds (slow targets stop earlier)
#   scripts/fuzz.sh run <target|all> <secs>   fuzz for a while; "all" runs three at a time
#
# Seeds and every input that ever crashed live in tests/fuzz/corpus/<target>/ (read only
# here); new inputs go to build-fuzz/corpus/<target>/, findings to build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-fuzz
jobs=${FUZZ_BUILD_JOBS:-3}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

targets() {
  sed -n 's/^portlex_fuzzer(\([a-z_]*\) .*/\1/p' tests/fuzz/CMakeLists.txt
}

build() {
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DPORTLEX_FUZZ=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target portlex_fuzzers
}

# run <target> <libFuzzer options...>
run_one() {
  local target=$1
  shift
  local work="$dir/corpus/$target" findings="$dir/findings/$target"
  mkdir -p "$work" "$findings"
  "$dir/tests/fuzz/fuzz_$target" "$work" "tests/fuzz/corpus/$target" \
    -artifact_prefix="$findings/" -timeout=30 -print_final_stats=1 "$@"
}

case "${1:-}" in
  build)
    build
    ;;
  smoke)
    runs=${2:-2000}
    for t in $(targets); do
      log="$dir/smoke-$t.log"
      if ! run_one "$t" -runs="$runs" -max_total_time=10 >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzz target $t failed (input in $dir/findings/$t/)"
        exit 1
      fi
      echo "$t: $(grep -o 'number_of_executed_units: [0-9]*' "$log")"
    done
    ;;
  run)
    what=${2:?target or all}
    seconds=${3:?seconds}
    if [ "$what" = all ]; then
      targets | xargs -P 3 -I{} sh -c \
        "'$0' run {} $seconds > '$dir/fuzz-{}.log' 2>&1 && echo '{} ok' || echo '{} FOUND'"
    else
      run_one "$what" -max_total_time="$seconds"
    fi
    ;;
  *)
    sed -n '2,11p' "$0"
    exit 2
    ;;
esac
