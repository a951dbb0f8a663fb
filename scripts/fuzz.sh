#!/usr/bin/env bash
# Coverage-guided fuzzing by hand: builds the fuzz targets asked for (fuzz/;
# all of them by default) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own, configured without
# the tests, so that nothing but those programs and the libraries they link is
# compiled; runs each for the given seconds (default 60) from its seeds, and
# prints the inputs tried and the findings per target.
#
#   scripts/fuzz.sh [seconds] [target...]
#
# Findings are kept in build-fuzz/fuzz/findings/<target>-crash-<hash> (or
# -timeout-, -leak-, -oom-); one is run again with
#   build-fuzz/fuzz/fuzz_<target> build-fuzz/fuzz/findings/<file>
# and becomes a regression fixture in fuzz/seeds/<target>/ beside a unit test
# of the behaviour. The corpus each run grows is kept in
# build-fuzz/fuzz/corpus/<target> and used again by the next run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds="${1:-60}"
shift || true
only=("$@")

# Debian's clang 16 with its libFuzzer and sanitizer runtimes.
clang_version=16
./scripts/install-deps.sh --fuzz

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quorvel-ccache}" CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# (CMakeLists.txt adds what clang needs of libstdc++ 12's <expected>.)
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1 -O1"
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-$clang_version -DCMAKE_CXX_COMPILER=clang++-$clang_version \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined -DQUORVEL_FUZZ_LIBFUZZER=ON -DQUORVEL_SANITIZE=OFF \
  -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF >/dev/null

list="$build/fuzz/targets.tsv"
names=()
while IFS=$'\t' read -r name _; do
  if ((${#only[@]})) && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
  names+=("$name")
done <"$list"
if ((${#names[@]} == 0)); then
  echo "no such fuzz target: ${only[*]}" >&2
  exit 2
fi
programs=()
for name in "${names[@]}"; do programs+=("fuzz_$name"); done
nice cmake --build "$build" -j"${QUORVEL_FUZZ_JOBS:-3}" --target "${programs[@]}"

findings_dir="$build/fuzz/findings"
mkdir -p "$findings_dir"
status=0
summary=()
while IFS=$'\t' read -r name program dict rest; do
  [[ " ${names[*]} " == *" $name "* ]] || continue
  IFS=$'\t' read -r -a seeds <<<"$rest"
  corpus="$build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  log="$build/fuzz/$name.log"
  before=$(find "$findings_dir" -name "$name-*" | wc -l)
  args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1
        -artifact_prefix="$findings_dir/$name-")
  [[ "$dict" != "-" ]] && args+=(-dict="$dict")
  echo "== $name ($seconds s)"
  set +e
  # The first folder is the one libFuzzer adds new inputs to.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LC_ALL=de_DE.UTF-8 \
    "$program" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  after=$(find "$findings_dir" -name "$name-*" | wc -l)
  found=$((after - before))
  line="$(printf '%-18s %12s inputs  coverage %6s  findings %d' "$name" "${runs:-?}" "${cov:-?}" "$found")"
  if ((rc != 0 || found > 0)); then
    status=1
    line+="  (see $log)"
  fi
  summary+=("$line")
done <"$list"

echo
echo "== Fuzzing, $seconds s a target"
printf '%s\n' "${summary[@]}"
exit "$status"
