#!/bin/sh
# Whole-program benchmark of the sieve on both code paths: builds the
# Release program, generates a realistic sieve file once (make_sieve_file.cpp:
# 60 sequences, 10^6 <= n <= 3*10^6, presieved), sieves a fixed range near
# 10^12 with --no-sse2 and with --sse2, and prints the primes per second and
# the methods chosen. The setup (reading the file, Legendre tables, method
# timing) is measured on a range of a few primes and taken off.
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
for path in --no-sse2 --sse2; do
  setup=$(run $p0 $((p0 + 1000)) $path)
  total=$(run $p0 $p1 $path)
  methods=$(sed -n 's/^Using \(baby step method .*\)\.$/\1/p' "$work/out.txt")
  rate=$(echo "$primes $total $setup" | awk '{printf "%.0f", $1 / ($2 - $3)}')
  echo "$path: $rate primes/s ($total cpu sec, $setup of them setup); $methods"
  [ -n "$x87_rate" ] || x87_rate=$rate
done
echo "SSE2/x87 speed ratio: $(echo "$rate $x87_rate" | awk '{printf "%.3f", $1 / $2}')"
