#!/bin/sh
# Whole-program benchmark of the sieve on both code paths: builds the
# Release program, generates a realistic sieve file once (make_sieve_file.cpp:
# 60 sequences, 10^6 <= n <= 3*10^6, presieved), sieves a fixed range near
# 10^12 with --no-sse2 and with --sse2, and prints the primes per second and
# the methods chosen. The setup (reading the file, Legendre tables, method
# timing) is measured on a range of a few primes and taken off. Then the
# same range with N = 1, 2, 4, 8 worker threads and one per CPU (-t), with
# the methods of the first code path's run: primes per second of elapsed
# time, the speed-up over one thread, the peak memory and the memory while
# sieving, with its growth per added worker.
#
#   bench/sieve_bench.sh [BUILD_DIR]      (default: build-bench)
#
# Compare figures only between runs on the same idle machine.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
work=$build/sieve-bench
p0=1000000000000
p1=1000020000000

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvex >/dev/null
g++ -O2 -std=c++20 -o "$build/make_sieve_file" "$root/bench/make_sieve_file.cpp"
mkdir -p "$work"
if [ ! -f "$work/qvxdata.txt" ]; then
  "$build/make_sieve_file" "$work/qvxdata.txt"
fi
primes=$("$build/make_sieve_file" --count-primes $p0 $p1)

# CPU seconds of one run (the program reports those of the whole process).
run() {
  rm -f "$work/factors.txt" "$work/checkpoint.txt"
  (cd "$work" && "$build/quorvex" -Z -v -p "$1" -P "$2" $3) >"$work/out.txt" 2>&1
  sed -n 's/.* in \([0-9.]*\) cpu sec.*/\1/p' "$work/out.txt"
}

# The first run writes the Legendre cache that every later run loads.
[ -f "$work/qvxcache.bin" ] || run $p0 $((p0 + 1000)) "--no-sse2 -c" >/dev/null

echo "Range $p0 <= p <= $p1: $primes primes"
x87_rate=
fixed=
for path in --no-sse2 --sse2; do
  setup=$(run $p0 $((p0 + 1000)) $path)
  total=$(run $p0 $p1 $path)
  methods=$(sed -n 's/^Using \(baby step method .*\)\.$/\1/p' "$work/out.txt")
  [ -n "$fixed" ] || fixed="$path $(sed -n \
    's/^Using baby step method \([^,]*\), giant step method \([^,]*\),.*/-B \1 -G \2/p' "$work/out.txt")"
  rate=$(echo "$primes $total $setup" | awk '{printf "%.0f", $1 / ($2 - $3)}')
  echo "$path: $rate primes/s ($total cpu sec, $setup of them setup); $methods"
  [ -n "$x87_rate" ] || x87_rate=$rate
done
echo "SSE2/x87 speed ratio: $(echo "$rate $x87_rate" | awk '{printf "%.3f", $1 / $2}')"

# Elapsed seconds of one run with N threads, the peak resident kilobytes of
# the process (reading the sieve file may set it) and the largest resident
# size seen while it sieves, from /proc every 0.1 s.
timed_run() {
  rm -f "$work/factors.txt" "$work/checkpoint.txt"
  start=$(date +%s.%N)
  (cd "$work" && exec "$build/quorvex" -Z -p "$1" -P "$2" -t "$3" $4) >"$work/out.txt" 2>&1 &
  pid=$!
  peak=0
  sieving=0
  while [ -r /proc/$pid/status ]; do
    set -- $(awk '/^VmHWM/ {h = $2} /^VmRSS/ {r = $2} END {print h + 0, r + 0}' \
      /proc/$pid/status 2>/dev/null) 0 0
    [ "$1" -gt "$peak" ] && peak=$1
    if grep -q "quorvex started" "$work/out.txt" && [ "$2" -gt "$sieving" ]; then sieving=$2; fi
    sleep 0.1
  done
  wait $pid
  end=$(date +%s.%N)
  echo "$start $end $peak $sieving" | awk '{printf "%.2f %d %d\n", $2 - $1, $3, $4}'
}

cpus=$(nproc)
echo "Worker threads, $cpus CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), methods $fixed:"
echo "threads  elapsed s  primes/s  speed-up  per thread  peak MB  sieving MB  growth/worker KB"
one_rate=
one_kb=
for n in 1 2 4 8 $cpus; do
  set -- $(timed_run $p0 $((p0 + 1000)) $n "$fixed")
  setup=$1
  set -- $(timed_run $p0 $p1 $n "$fixed")
  rate=$(echo "$primes $1 $setup" | awk '{printf "%.0f", $1 / ($2 - $3)}')
  [ -n "$one_rate" ] || { one_rate=$rate; one_kb=$3; }
  echo "$n $1 $rate $one_rate $2 $3 $one_kb" | awk '{
    growth = $1 > 1 ? sprintf("%.0f", ($6 - $7) / ($1 - 1)) : "-";
    printf "%7d  %9.2f  %8d  %8.2f  %10.3f  %7.1f  %10.1f  %16s\n", $1, $2, $3, $3 / $4,
           $3 / $4 / $1, $5 / 1024, $6 / 1024, growth }'
done
