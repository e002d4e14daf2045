#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ natively (clang, AddressSanitizer, UBSan) into build-fuzz/
# and runs each for the given seconds (default 20), all at once, on a copy of its seed corpus.
# Fails when any target finds a crash, leak, timeout or undefined behaviour; the input that
# triggered it is left in build-fuzz/findings/<target>/.
source "$(dirname "$0")/common.sh"
install_packages $QUORVANT_FUZZ_PACKAGES

seconds="${1:-20}"
build="$QUORVANT_ROOT/build-fuzz"
cmake -S "$QUORVANT_ROOT/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

# Starts one target in the background: name, seed corpus folder, -max_len, extra libFuzzer options.
names=()
pids=()
start_target() {
  local name="$1" corpus="$2" max_len="$3"
  shift 3
  local run="$build/runs/$name"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$build/findings/$name"
  cp -R "$QUORVANT_ROOT/fuzz/corpus/$corpus/." "$run/corpus/"
  (cd "$run" && "$build/$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name/" "$@" corpus >"$run/log" 2>&1) &
  names+=("$name")
  pids+=("$!")
}

start_target response_reader_fuzzer response_reader 4096 -dict="$QUORVANT_ROOT/fuzz/response_reader.dict"
start_target custom_action_data_fuzzer custom_action_data 1024
start_target string_list_walk_fuzzer string_list_walk 1024
start_target exchange_fuzzer exchange 4096

status=0
for index in "${!names[@]}"; do
  name="${names[$index]}"
  log="$build/runs/$name/log"
  if wait "${pids[$index]}"; then
    echo "$name: $(grep -E '^Done [0-9]+ runs' "$log" || echo done), no finding"
  else
    echo "$name: FINDING (log $log)"
    tail -n 60 "$log"
    status=1
  fi
done
exit "$status"
