#!/bin/sh
# Converts a sparse input.txt of over 4 GiB, with text around the offsets
# where 32-bit sizes and offsets wrap (2^31 and 2^32), at its start and at
# its end, and compares the output with that of a build known to be right
# on it (the x86-64 one): the output is gigabytes, so only its hash, its
# length and its last bytes are kept.
#   large_file_check.sh CRLFHEX REFERENCE_CRLFHEX
# $CRLFHEX_LAUNCHER, if set, is put before CRLFHEX (the loader of a cross
# build). Exits 77 (reported by ctest as skipped) unless
# CRLFHEX_EXPENSIVE_TESTS=1, or when the reference build is missing.
set -eu
skip() {
    echo "SKIPPED: $1"
    exit 77
}
[ "${CRLFHEX_EXPENSIVE_TESTS:-0}" = 1 ] ||
    skip "converting 4 GiB takes a while: CRLFHEX_EXPENSIVE_TESTS=1 runs it"
# Checked before realpath, which fails on a path that does not exist (a
# fresh clone has no release build).
[ -x "$2" ] || skip "no $2 to compare with: cmake --workflow --preset release builds it"
binary=$(realpath "$1")
reference=$(realpath "$2")

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
input=$dir/input.txt
# Text at an offset, the rest of the file a hole that reads as NUL bytes.
put() {
    printf "$2" | dd of="$input" bs=1 seek="$1" conv=notrunc status=none
}
size=$((4 * 1024 * 1024 * 1024 + 4096))
truncate -s "$size" "$input"
put 0 '7\r\n42\n105\r\n'
# Records and a CR LF cut by the offsets where a signed and an unsigned
# 32-bit count wrap.
for edge in 2147483648 4294967296; do
    put $((edge - 7)) '\n-1234567\r\n+89\r\n123456789012\n'
    put $((edge + 64)) '\r'
    put $((edge + 65)) '\n'
done
put $((size - 15)) '\n-2147483648\r\n9'

# Output, hash, length and last bytes of each build, both at once.
convert() {
    (status=0; cd "$dir" && $1 "$2" 2>"$dir/$3.err" || status=$?; echo $status >"$dir/$3.status") |
        tee "$dir/$3.fifo" "$dir/$3.tail-fifo" | sha256sum >"$dir/$3.sha256" &
}
for run in tested reference; do
    mkfifo "$dir/$run.fifo" "$dir/$run.tail-fifo"
    wc -c <"$dir/$run.fifo" >"$dir/$run.length" &
    tail -c 36 <"$dir/$run.tail-fifo" >"$dir/$run.tail" &
done
convert "${CRLFHEX_LAUNCHER:-}" "$binary" tested
convert "" "$reference" reference
wait

failed=0
for run in tested reference; do
    if [ "$(cat "$dir/$run.status")" != 0 ] || [ -s "$dir/$run.err" ]; then
        echo "the $run build ended with status $(cat "$dir/$run.status"): $(cat "$dir/$run.err")"
        failed=1
    fi
    echo "$run: $(cat "$dir/$run.length") bytes, sha256 $(cut -d' ' -f1 "$dir/$run.sha256")"
done
[ "$failed" = 0 ] || exit 1
cmp -s "$dir/tested.sha256" "$dir/reference.sha256" && cmp -s "$dir/tested.length" "$dir/reference.length" || {
    echo "the outputs differ"
    exit 1
}
# The last records, "-21474836", "48" and "9": the end of the file was reached.
[ "$(cat "$dir/tested.tail")" = 0D0A2d32313437343833360D0A34380D0A39 ] || {
    echo "the output ends in $(cat "$dir/tested.tail"), not in the last records of the file"
    exit 1
}
echo "the $size bytes of $input give the same output on both builds"
