#!/usr/bin/env bash
# The review of a big recorded run beside pandas.read_csv reading the same data file, in one run.
#   bench/review-vs-pandas.sh [BYTES] [DIR]     (default: 1e9 bytes in /tmp/kx-review-bench)
# Builds the benchmark in Release (build-bench/), makes the data file with kx_rungen unless it is
# there (all 16 columns; never commit it; delete it afterwards), reads the file once so that both
# start from the system's file cache, then measures (python3-pandas needed; said when missing):
#   - kx_bench_review under Xvfb: the scan with 1 and 2 threads, the window from opening to the whole
#     run drawn, its peak memory, every zoom and pan from the input to the paint that shows it;
#   - pandas.read_csv of the same file (its C parser, tab-separated, all columns);
# and prints them side by side. Speed goals are read from here, never from the tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bytes="${1:-1e9}"
dir="${2:-/tmp/kx-review-bench}"
build="$root/build-bench"
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-}"
unset QT_QPA_PLATFORM
# pandas is for this comparison only: neither the build nor the tests need it.
# Debian's python3-pandas is the system's python3's (another python3 may come first on the PATH).
py=""
for p in "${PYTHON:-}" python3 /usr/bin/python3; do
    if [ -n "$p" ] && "$p" -c 'import pandas' 2>/dev/null; then py="$p"; break; fi
done
if [ -z "$py" ]; then
    echo "pandas is missing: install it with  sudo apt-get install python3-pandas  and run this again" >&2
    exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKX_BENCH=ON >/dev/null
cmake --build "$build" --target kx_bench_review kx_rungen -j "$(nproc)" >/dev/null
mkdir -p "$dir"
file="$dir/Batch A_Line 1.dat"
if [ ! -f "$file" ]; then
    "$build/bin/kx_rungen" "$dir" --sensors 1 --bytes "$bytes" --gaps 6 --spikes 20 --rate 1650 --damaged 0
fi
size=$(stat -c %s "$file")
cat "$file" >/dev/null

echo "== the review (kx_bench_review, Release; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$build/bin/kx_bench_review" "$file" --scan-only
cat "$file" >/dev/null
xvfb-run -a -s "-screen 0 1400x900x24" /usr/bin/time -v "$build/bin/kx_bench_review" "$file" --window-only \
    >"$dir/review.out" 2>"$dir/review.time" || { cat "$dir/review.out" "$dir/review.time"; exit 1; }
grep -v XDG_RUNTIME "$dir/review.out"

echo "== pandas.read_csv (python3-pandas $("$py" -c 'import pandas; print(pandas.__version__)'))"
cat "$file" >/dev/null
/usr/bin/time -v "$py" - "$file" >"$dir/pandas.out" 2>"$dir/pandas.time" <<'PY'
import sys, time
import pandas as pd
path = sys.argv[1]
# The header's lines, up to and with the column titles.
skip = 0
with open(path, 'rb') as f:
    for line in f:
        if line.startswith(b'DATE\t'):
            break
        skip += 1
t, c = time.perf_counter(), time.process_time()
df = pd.read_csv(path, sep='\t', skiprows=skip, header=0, index_col=False, engine='c')
dt, dc = time.perf_counter() - t, time.process_time() - c
print(f"pandas.read_csv: {dt:.3f} s for {len(df)} lines, {df.shape[1]} columns; processor {dc:.3f} s")
PY
cat "$dir/pandas.out"

rss() { awk -F: '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$1"; }
review_s=$(sed -n 's/.*whole run drawn after \([0-9.]*\) s.*/\1/p' "$dir/review.out")
review_cpu=$(sed -n 's/.*whole run drawn after .* processor \([0-9.]*\) s.*/\1/p' "$dir/review.out")
pandas_s=$(sed -n 's/pandas.read_csv: \([0-9.]*\) s.*/\1/p' "$dir/pandas.out")
pandas_cpu=$(sed -n 's/pandas.read_csv: .* processor \([0-9.]*\) s.*/\1/p' "$dir/pandas.out")
lines=$(sed -n 's/.*MB, \([0-9]*\) readings.*/\1/p' "$dir/review.out")
echo
echo "== side by side: $(awk -v b="$size" 'BEGIN {printf "%.0f MB", b/1e6}'), $lines lines"
printf "%-34s %10s %10s %12s %10s\n" "" "seconds" "MB/s" "processor s" "peak MB"
printf "%-34s %10s %10s %12s %10s\n" "review: open, whole run drawn" "$review_s" \
    "$(awk -v b="$size" -v s="$review_s" 'BEGIN {printf "%.0f", b/1e6/s}')" "$review_cpu" "$(rss "$dir/review.time")"
printf "%-34s %10s %10s %12s %10s\n" "pandas.read_csv" "$pandas_s" \
    "$(awk -v b="$size" -v s="$pandas_s" 'BEGIN {printf "%.0f", b/1e6/s}')" "$pandas_cpu" "$(rss "$dir/pandas.time")"
awk -v r="$review_s" -v p="$pandas_s" -v rc="$review_cpu" -v pc="$pandas_cpu" \
    'BEGIN {printf "the review is %.1f times as fast as pandas (%.1f times by processor time)\n", p/r, pc/rc}'
echo "load average now: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores (above the cores, wall times are not the work's own)"
echo "(the review's peak is its whole process: Qt and its window included; what it had before opening the run is above)"
