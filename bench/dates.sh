#!/bin/sh
# Time many starts of ydate and ymday against date(1) doing the same job, in
# one hyperfine run, and print each program's time as a fraction of date's.
# Usage: bench/dates.sh [BUILD_DIR]   (default: build/release)
set -eu
# hyperfine, where it is missing
"$(dirname "$0")/../scripts/deps" bench
build=${1:-build/release}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine -N --warmup 100 --runs 2000 --export-json "$json" \
    "$build/ydate" "$build/ymday" "date -d '24 hours ago' +%Y%m%d" >/dev/null
python3 - "$json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
base = r[2]["median"]
print("| command | median | fraction of date's (goal: at most 0.8) |")
print("|---|---|---|")
for x in r:
    print(f"| `{x['command']}` | {x['median'] * 1e3:.3f} ms | {x['median'] / base:.2f} |")
PY
echo
echo "libraries each program loads (goal: libc alone):"
for p in ydate ymday colpick; do
    printf '  %s: %s\n' "$p" "$(readelf -d "$build/$p" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"
done
