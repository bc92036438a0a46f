#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60) on
# a copy of its committed corpus, plus the test fixture fonts for the face-name
# and sfnt targets. Exits non-zero on any finding and prints where its reproducer is.
#     fuzz/run.sh [SECONDS]
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

scripts/setup

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_FUZZ=ON -DQUORVANE_UI=OFF -DQUORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target face_name_fuzzer sfnt_fuzzer description_fuzzer zip_writer_fuzzer \
  parallel_deflate_fuzzer deflate_blocks_fuzzer

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-fuzz.XXXXXX")

# Real fonts to start from; without fontTools the run goes on without them.
extra=()
if /usr/bin/python3 tests/fixtures/make_fonts.py "$work/fixtures" >/dev/null 2>&1; then
  extra=("$work/fixtures")
else
  echo "fuzz: could not make the fixture fonts; going on without them" >&2
fi

failed=0
run() { # target corpus [more corpus dirs...]
  local target=$1 corpus=$2
  shift 2
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp -r "fuzz/corpus/$corpus/." "$work/$target/corpus/"
  echo "fuzz: $target for ${seconds}s" >&2
  local rc=0
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
    "$work/$target/corpus" "$@" 2>"$work/$target/log" || rc=$?
  # The last status lines: executions, speed and coverage.
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
    "$work/$target/log" >&2 || true
  local found=("$work/$target/artifacts"/{crash,leak,timeout,oom}-*)
  if [ "$rc" -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
    echo "fuzz: $target found something (exit $rc); see $work/$target/log" >&2
    ls -l "$work/$target/artifacts" >&2
    tail -n 60 "$work/$target/log" >&2
    failed=1
  fi
}

run face_name_fuzzer face_name "${extra[@]}"
run sfnt_fuzzer sfnt "${extra[@]}"
run description_fuzzer description
run zip_writer_fuzzer zip_writer
run parallel_deflate_fuzzer parallel_deflate
run deflate_blocks_fuzzer deflate_blocks

if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings kept in $work" >&2
  exit 1
fi
rm -rf "$work"
