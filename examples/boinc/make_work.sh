#!/usr/bin/env bash
# Splits the range P0 <= p <= P1 into work units of WIDTH numbers p each
# (the last one may be shorter), writes each unit's argument file
# (qvx_wu_A.txt holding "quorvex -p A -P B") into FOLDER, and prints the
# commands that stage the files and create the work units, to be run in the
# project's folder. SIEVE is the staged name of the sieve file that every
# unit reads, such as qvx_sieve_7.txt; it is staged once.
#
#   make_work.sh SIEVE P0 P1 WIDTH [FOLDER]
#
# P0, P1 and WIDTH are decimal numbers, or a number with a decimal exponent
# such as 1e12. The units tile the range: A, A + WIDTH - 1, then the next
# unit starts at A + WIDTH.
set -euo pipefail

usage() {
  echo "Usage: make_work.sh SIEVE P0 P1 WIDTH [FOLDER]" >&2
  exit 1
}

# A decimal number, or M e E for M times 10^E, below 2^62.
number() {
  local text=$1 what=$2 mantissa exponent value
  if [[ $text =~ ^([0-9]+)$ ]]; then
    mantissa=${BASH_REMATCH[1]} exponent=0
  elif [[ $text =~ ^([0-9]+)[eE]([0-9]+)$ ]]; then
    mantissa=${BASH_REMATCH[1]} exponent=${BASH_REMATCH[2]}
  else
    echo "make_work.sh: $what \`$text' is not a number." >&2
    exit 1
  fi
  mantissa=${mantissa#"${mantissa%%[1-9]*}"}
  if ((${#mantissa} > 19)); then
    echo "make_work.sh: $what \`$text' is not below 2^62." >&2
    exit 1
  fi
  value=$((10#${mantissa:-0}))
  for ((i = 0; i < 10#$exponent; i++)); do
    if ((value > 4611686018427387903 / 10)); then
      echo "make_work.sh: $what \`$text' is not below 2^62." >&2
      exit 1
    fi
    value=$((value * 10))
  done
  if ((value > 4611686018427387903)); then
    echo "make_work.sh: $what \`$text' is not below 2^62." >&2
    exit 1
  fi
  echo "$value"
}

[ $# -eq 4 ] || [ $# -eq 5 ] || usage
sieve=$1
p0=$(number "$2" P0)
p1=$(number "$3" P1)
width=$(number "$4" WIDTH)
folder=${5:-.}
if ((p0 < 3 || p0 > p1)); then
  echo "make_work.sh: the range needs 3 <= P0 <= P1." >&2
  exit 1
fi
if ((width < 1)); then
  echo "make_work.sh: WIDTH must be at least 1." >&2
  exit 1
fi
if [ ! -d "$folder" ]; then
  echo "make_work.sh: no folder \`$folder'." >&2
  exit 1
fi

# Every unit is checked before the first file is written, so that a range
# that overlaps earlier units leaves no part of itself behind.
starts=() ends=()
a=$p0
while :; do
  if ((width - 1 >= p1 - a)); then b=$p1; else b=$((a + width - 1)); fi
  if [ -e "$folder/qvx_wu_$a.txt" ]; then
    echo "make_work.sh: \`$folder/qvx_wu_$a.txt' exists already." >&2
    exit 1
  fi
  starts+=("$a") ends+=("$b")
  ((b == p1)) && break
  a=$((b + 1))
done

echo "bin/stage_file --copy $sieve"
for i in "${!starts[@]}"; do
  name=qvx_wu_${starts[i]}
  echo "quorvex -p ${starts[i]} -P ${ends[i]}" > "$folder/$name.txt"
  echo "bin/stage_file --copy $folder/$name.txt && bin/create_work --appname quorvex" \
       "--wu_name $name --wu_template templates/quorvex_in.xml" \
       "--result_template templates/quorvex_out.xml $sieve $name.txt"
done
