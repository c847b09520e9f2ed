#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, ASan, UBSan) and runs one or all.
#   tools/fuzz.sh list                      names of the targets
#   tools/fuzz.sh build                     build them all, run none
#   tools/fuzz.sh <name|all> [seconds] [libFuzzer options...]
#   FUZZ_PARALLEL=N tools/fuzz.sh all ...   N targets at once, each on one core
# Default 300 seconds per target. A target's seeds are <folder>/fuzz/seeds/<name>/
# in the repository (inputs may grow to the largest seed or 4 KB); the growing
# corpus, any crash files and the run's log (fuzz.log) stay under
# build/fuzz/run/<name>/. A crash or sanitizer report stops with a non-zero
# status. An `all` run ends with a table of each target's executions,
# executions a second and findings.
set -euo pipefail
cd "$(dirname "$0")/.."

targets() { find . -path ./build -prune -o -type d -path '*/fuzz/seeds/*' -print | sort | sed 's|^\./||'; }
dir_of() { targets | grep "/fuzz/seeds/$1\$" | sed 's|/fuzz/seeds/.*||'; }

what=${1:-all}
[ $# -gt 0 ] && shift
if [ "$what" = list ]; then targets | sed 's|.*/||'; exit 0; fi
seconds=${1:-300}
[ $# -gt 0 ] && shift
parallel=${FUZZ_PARALLEL:-1}
[[ "$parallel" =~ ^[1-9][0-9]*$ ]] || { echo "FUZZ_PARALLEL must be a whole number from 1" >&2; exit 2; }

# clang and its fuzzer runtime (Debian: clang, libclang-rt-dev).
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
   || ! echo 'int main(){}' | clang++ -fsanitize=fuzzer-no-link -x c++ - -o /dev/null 2>/dev/null; then
  echo "installing clang and its fuzzer runtime"
  SUDO=$( [ "$(id -u)" -eq 0 ] || echo sudo )
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y clang libclang-rt-dev \
    || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y clang libclang-rt-14-dev
fi

# Every library the targets stand on is built with coverage and the sanitizers.
build=build/fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g"
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSIGN_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
if [ "$what" = all ] || [ "$what" = build ]; then
  names=$(targets | sed 's|.*/||')
else
  [ -n "$(dir_of "$what")" ] || { echo "no fuzz target $what (tools/fuzz.sh list)" >&2; exit 2; }
  names=$what
fi
# shellcheck disable=SC2086
cmake --build "$build" -j"${FUZZ_JOBS:-3}" --target $names
[ "$what" = build ] && exit 0

# A target's run: libFuzzer's output goes to the terminal (one at a time) or
# only to its log (FUZZ_PARALLEL above 1); the log feeds the closing table.
# Findings are the crash, leak, time-out and out-of-memory files this run left.
run_target() {
  local name=$1 dir run dict=() d rc=0
  shift
  dir=$(dir_of "$name")
  run="$build/run/$name"
  mkdir -p "$run/corpus" "$run/crashes"
  cp -n "$dir/fuzz/seeds/$name/"* "$run/corpus/" 2>/dev/null || true
  for d in "$dir/fuzz/${name%_fuzz}.dict" "$dir/fuzz/$name.dict"; do
    [ -f "$d" ] && dict=(-dict="$PWD/$d")
  done
  touch "$run/started"
  # From the run folder, so that the logs of -jobs=N land there too.
  if [ "$parallel" -gt 1 ]; then
    echo "== $name ($seconds s) started, log $run/fuzz.log"
    (cd "$run" && "$OLDPWD/$build/$dir/$name" -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=4096 "${dict[@]}" -artifact_prefix=crashes/ -print_final_stats=1 "$@" corpus) \
       >"$run/fuzz.log" 2>&1 || rc=1
    echo "== $name finished$( [ $rc -eq 0 ] || echo ' with a finding or an error')"
  else
    echo "== $name ($seconds s)"
    (cd "$run" && "$OLDPWD/$build/$dir/$name" -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=4096 "${dict[@]}" -artifact_prefix=crashes/ -print_final_stats=1 "$@" corpus) \
       2>&1 | tee "$run/fuzz.log" || rc=1
  fi
  echo $rc >"$run/rc"
  return $rc
}

# target, executions, executions a second, findings: one line per target.
table() {
  local name run units rate found
  printf '%-22s %14s %10s %9s\n' target executions exec/s findings
  for name in $names; do
    run="$build/run/$name"
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/fuzz.log" 2>/dev/null | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$run/fuzz.log" 2>/dev/null | tail -1)
    found=$(find "$run/crashes" -type f -newer "$run/started" 2>/dev/null | wc -l)
    printf '%-22s %14s %10s %9s\n' "$name" "${units:-?}" "${rate:-?}" "$found"
  done
}

status=0
if [ "$parallel" -gt 1 ]; then
  # Each target is one process on one core; at most $parallel at a time.
  for name in $names; do
    rm -f "$build/run/$name/rc"
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    run_target "$name" "$@" &
  done
  wait
  for name in $names; do [ "$(cat "$build/run/$name/rc" 2>/dev/null)" = 0 ] || status=1; done
else
  for name in $names; do run_target "$name" "$@" || status=1; done
fi
[ "$what" = all ] && { echo; table; }
exit $status
