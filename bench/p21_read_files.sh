#!/bin/sh
# Makes the reader's benchmark files from a real STEP file and reads each with p21_read:
# a 100 MB file of the seed's data replicated with shifted ids, the same gzip-compressed, and a
# file with 100,000 anchors beside one of the same data without them (the anchor section must
# cost time in proportion to its length).
# Usage: bench/p21_read_files.sh BUILD_DIR SEED.stp [WORK_DIR]
set -eu
build=$1
seed=$2
work=${3:-${TMPDIR:-/tmp}/p21_read_files}
reader="$build/bench/p21_read"
mkdir -p "$work"
[ -f "$work/big.stp" ] || "$reader" --generate "$work/big.stp" 100 "$seed"
[ -f "$work/big.stp.gz" ] || gzip -1 -k "$work/big.stp"
[ -f "$work/anchors.stp" ] || "$reader" --generate "$work/anchors.stp" 12 "$seed" 100000
[ -f "$work/no_anchors.stp" ] || "$reader" --generate "$work/no_anchors.stp" 9.5 "$seed"
# Inflating alone, the floor of a compressed read beside the plain one.
start=$(date +%s.%N)
gzip -dc "$work/big.stp.gz" >/dev/null
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "inflate_seconds=%.3f\n", e - s }'
# One process per file, so each line's peak memory is that file's own.
for file in big.stp big.stp.gz no_anchors.stp anchors.stp; do
    "$reader" "$work/$file" 2>/dev/null | grep '^file='
done
