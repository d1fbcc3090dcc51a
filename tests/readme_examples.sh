#!/bin/sh
# Runs the shell sessions of a document as they are written, so that the
# document cannot drift from the program: every ```sh block whose first
# line is a command ("$ " and the command) is run, each in a scratch
# directory of its own, one shell for the block, and what it prints
# (standard output and error) must be the block's lines that follow each
# command, byte for byte.
#   readme_examples.sh DOCUMENT CRLFHEX
# $CRLFHEX_LAUNCHER, if set, is put before the program (qemu for a cross
# build).
set -eu
document=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# crlfhex as the sessions call it, by its name.
mkdir "$work/bin"
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${CRLFHEX_LAUNCHER:-}" "$program" >"$work/bin/crlfhex"
chmod +x "$work/bin/crlfhex"

# Each session becomes a script that prints "$ " and each command before
# running it, keeping the status of the one before for "echo $?", and the
# session's text as what it must print.
awk -v work="$work" '
    function finish() {
        if (script != "") { close(script); close(expected) }
        script = ""
    }
    /^```sh$/ { in_block = 1; first = 1; next }
    /^```/    { if (in_block) finish(); in_block = 0; next }
    !in_block { next }
    first {
        first = 0
        if (substr($0, 1, 2) != "$ ") { in_block = 0; next }
        n++
        script = work "/session" n ".sh"
        expected = work "/session" n ".expected"
    }
    {
        print > expected
        if (substr($0, 1, 2) == "$ ") {
            command = substr($0, 3)
            quoted = command
            gsub(/\047/, "\047\\\047\047", quoted)
            print "status=$?; printf \"%s\\n\" \047$ " quoted "\047; (exit $status)" > script
            print command > script
        }
    }
    END { finish(); print n + 0 > (work "/count") }' "$document"

count=$(cat "$work/count")
[ "$count" -gt 0 ] || { echo "$document has no shell session"; exit 1; }
failed=0
i=1
while [ "$i" -le "$count" ]; do
    mkdir "$work/run$i"
    (cd "$work/run$i" && PATH="$work/bin:$PATH" sh "$work/session$i.sh" >"$work/session$i.out" 2>&1) || true
    if ! cmp -s "$work/session$i.expected" "$work/session$i.out"; then
        echo "$document: session $i printed otherwise than the document says:"
        diff "$work/session$i.expected" "$work/session$i.out" || true
        failed=1
    fi
    i=$((i + 1))
done
[ "$failed" = 0 ] || exit 1
echo "$document: $count sessions run as written"
