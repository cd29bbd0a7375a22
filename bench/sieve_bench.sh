#!/bin/sh
# Whole-program benchmark of the sieve on the three code paths: builds the
# Release program, generates a realistic sieve file once (make_sieve_file.cpp:
# 80 sequences of low weight, 2*10^6 <= n < 5*10^6, presieved), sieves a fixed range near
# 10^12 with --no-sse2, --sse2 and --native (each twice, the faster run
# counting), and prints the primes per second, the methods chosen and the
# native/x87 ratio; then shorter ranges
# near 10^15 and just below 2^62 on the same three paths. The setup (reading
# the file, Legendre tables, method timing) is measured on a range of a few
# primes and taken off. Then ten starts of the native path near 10^12: the
# methods each chose and the slowest start's time per prime against the
# fastest's. Then the range near 10^12 with N = 1, 2, 4, 8 worker threads
# and one per CPU (-t), with the methods of the x87 run: primes per second
# of elapsed time, the speed-up over one thread, the peak memory and the
# memory while sieving, with its growth per added worker. Last, files of
# 10, 80 and 500 sequences on a shorter range near 10^12: primes per
# second of x87 and native and their ratio.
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

# The three paths on q0 ... q1 (N primes): primes per second, methods, and
# the native/x87 and SSE2/x87 ratios. Each path sieves the range twice, in
# two rounds that take the paths in turn, and its faster run counts: a
# burst of load from other processes then rarely falls on one path alone.
# The first path's methods go to fixed.
fixed=
compare_paths() {
  q0=$1
  q1=$2
  n=$3
  echo "Range $q0 <= p <= $q1: $n primes"
  for round in 1 2; do
    for path in --no-sse2 --sse2 --native; do
      f=$work/best$path
      [ $round = 2 ] || run $q0 $((q0 + 1000)) $path >"$f.setup"
      total=$(run $q0 $q1 $path)
      if [ $round = 1 ] || [ "$(echo "$total $(cat "$f.total")" | awk '{print ($1 < $2)}')" = 1 ]; then
        echo "$total" >"$f.total"
      fi
      [ $round = 2 ] || sed -n 's/^Using \(baby step method .*\)\.$/\1/p' "$work/out.txt" | paste -sd';' - >"$f.methods"
      [ -n "$fixed" ] || fixed="$path $(sed -n \
        's/^Using baby step method \([^,]*\), giant step method \([^,]*\),.*/-B \1 -G \2/p' "$work/out.txt")"
    done
  done
  x87_rate=
  sse2_rate=
  for path in --no-sse2 --sse2 --native; do
    f=$work/best$path
    setup=$(cat "$f.setup")
    total=$(cat "$f.total")
    rate=$(echo "$n $total $setup" | awk '{printf "%.0f", $1 / ($2 - $3)}')
    echo "$path: $rate primes/s ($total cpu sec, $setup of them setup); $(cat "$f.methods")"
    [ -n "$x87_rate" ] || x87_rate=$rate
    [ "$path" != --sse2 ] || sse2_rate=$rate
  done
  echo "SSE2/x87 speed ratio: $(echo "$sse2_rate $x87_rate" | awk '{printf "%.3f", $1 / $2}')," \
    "native/x87 speed ratio: $(echo "$rate $x87_rate" | awk '{printf "%.3f", $1 / $2}')"
}

compare_paths $p0 $p1 $primes
q0=1000000000000000
q1=$((q0 + 2000000))
compare_paths $q0 $q1 "$("$build/make_sieve_file" --count-primes $q0 $q1)"
# Just below 2^62: each run builds the prime generator's table up to 2^31.
q1=4611686018427387903
q0=$((q1 - 1000000))
compare_paths $q0 $q1 "$("$build/make_sieve_file" --count-primes $q0 $q1)"

# Ten starts of the native path on a part of the first range.
s1=$((p0 + 2000000))
short=$("$build/make_sieve_file" --count-primes $p0 $s1)
setup=$(run $p0 $((p0 + 1000)) --native)
echo "Ten starts of --native on $p0 <= p <= $s1 ($short primes):"
times=
for i in 1 2 3 4 5 6 7 8 9 10; do
  total=$(run $p0 $s1 --native)
  per=$(echo "$total $setup $short" | awk '{printf "%.3f", ($1 - $2) / $3 * 1e6}')
  times="$times $per"
  echo "  start $i: $per us per prime; $(sed -n 's/^Using baby step method \(.*\)\.$/\1/p' "$work/out.txt" | paste -sd';' -)"
done
echo "$times" | awk '{lo = $1; hi = $1; for (i = 2; i <= NF; i++) { if ($i < lo) lo = $i; if ($i > hi) hi = $i }
  printf "Slowest/fastest time per prime: %.3f\n", hi / lo}'

# Elapsed seconds of one run with N threads, the peak resident kilobytes of
# the process (reading the sieve file may set it), the largest resident
# size seen while it sieves, from /proc every 0.1 s, and the CPU seconds of
# all its threads (from the stop report).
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
  cpu=$(sed -n 's/.* in \([0-9.]*\) cpu sec.*/\1/p' "$work/out.txt")
  echo "$start $end $peak $sieving $cpu" | awk '{printf "%.2f %d %d %s\n", $2 - $1, $3, $4, $5}'
}

cpus=$(nproc)
echo "Worker threads, $cpus CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), methods $fixed:"
echo "threads  elapsed s  cpu s  primes/s  speed-up  per thread  peak MB  sieving MB  growth/worker KB"
one_rate=
one_kb=
for n in 1 2 4 8 $cpus; do
  set -- $(timed_run $p0 $((p0 + 1000)) $n "$fixed")
  setup=$1
  set -- $(timed_run $p0 $p1 $n "$fixed")
  rate=$(echo "$primes $1 $setup" | awk '{printf "%.0f", $1 / ($2 - $3)}')
  [ -n "$one_rate" ] || { one_rate=$rate; one_kb=$3; }
  echo "$n $1 $rate $one_rate $2 $3 $one_kb $4" | awk '{
    growth = $1 > 1 ? sprintf("%.0f", ($6 - $7) / ($1 - 1)) : "-";
    printf "%7d  %9.2f  %5.1f  %8d  %8.2f  %10.3f  %7.1f  %10.1f  %16s\n", $1, $2, $8, $3,
           $3 / $4, $3 / $4 / $1, $5 / 1024, $6 / 1024, growth }'
done

# The same kind of file with 10, 80 and 500 sequences, each in its own
# folder (its own Legendre cache), on p0 ... p0 + 2*10^6.
s1=$((p0 + 2000000))
short=$("$build/make_sieve_file" --count-primes $p0 $s1)
echo "Sequences on $p0 <= p <= $s1 ($short primes):"
echo "sequences  terms  x87 primes/s  native primes/s  native/x87"
main_work=$work
for count in 10 80 500; do
  work=$main_work/sequences-$count
  mkdir -p "$work"
  [ -f "$work/qvxdata.txt" ] || "$build/make_sieve_file" "$work/qvxdata.txt" $count 2>/dev/null
  [ -f "$work/qvxcache.bin" ] || run $p0 $((p0 + 1000)) "--no-sse2 -c" >/dev/null
  rates=
  for path in --no-sse2 --native; do
    setup=$(run $p0 $((p0 + 1000)) $path)
    total=$(run $p0 $s1 $path)
    rates="$rates $(echo "$short $total $setup" | awk '{printf "%.0f", $1 / ($2 - $3)}')"
  done
  terms=$(grep -cv '^ABCD' "$work/qvxdata.txt")
  echo "$count $((terms + count)) $rates" | awk '{printf "%9d  %5d  %12d  %15d  %10.3f\n", $1, $2, $3, $4, $4 / $3}'
done
work=$main_work
