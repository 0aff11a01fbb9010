#!/bin/sh
# Fuzz colpick's input with AFL++, built with AddressSanitizer and
# UndefinedBehaviorSanitizer, from the seeds in fuzz/seeds.
# Usage: fuzz/run.sh [SECONDS [FIELD...]]   (defaults: 60 seconds, fields 3 1 2)
# Fails when AFL++ found an input that crashes colpick; such inputs are kept
# in fuzz/out/default/crashes.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-60}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 3 1 2
# AFL++, where it is missing
scripts/deps fuzz

mkdir -p fuzz/out/obj
# each translation unit compiled on its own, all at once
export AFL_USE_ASAN=1 AFL_USE_UBSAN=1 AFL_QUIET=1
pids=""
for unit in colpick/*.cpp; do
    obj=fuzz/out/obj/$(basename "$unit" .cpp).o
    afl-clang-fast++ -std=c++17 -O1 -g -c -o "$obj" "$unit" &
    pids="$pids $!"
done
for pid in $pids; do
    wait "$pid"
done
afl-clang-fast++ -o fuzz/out/colpick fuzz/out/obj/*.o
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export AFL_NO_AFFINITY=1 AFL_SKIP_CRASHES=1
rm -rf fuzz/out/default
afl-fuzz -V "$secs" -i fuzz/seeds -o fuzz/out -- fuzz/out/colpick "$@" >fuzz/out/log 2>&1 ||
    { tail -20 fuzz/out/log; exit 1; }
grep -E 'execs_done|corpus_count|saved_crashes|saved_hangs' fuzz/out/default/fuzzer_stats
crashes=$(find fuzz/out/default/crashes -type f ! -name README.txt | wc -l)
[ "$crashes" -eq 0 ] || { echo "colpick crashed on $crashes inputs: fuzz/out/default/crashes"; exit 1; }
echo "fuzz: no crashes in $secs seconds"
