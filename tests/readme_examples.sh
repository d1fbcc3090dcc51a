#!/bin/sh
# Runs the examples of a document as they are written, so that the
# document cannot drift from the program:
# - every ```sh block whose first line is a command ("$ " and the command)
#   is run, each in a scratch directory of its own, one shell for the
#   block, and what it prints (standard output and error) must be the
#   block's lines that follow each command, byte for byte;
# - outside them, "`7` gives `0D0A37`" on one line, and a table row whose
#   first cell is "`7`" (or "`7` and its line end") and last "`0D0A37`",
#   convert that line; a line with a comment "<!-- input.txt: FORMAT -->"
#   converts printf's FORMAT, and its `0D0A...` spans, in order, must be
#   the whole output;
# - any other 0D0A with more hexadecimal after it, in either case, and any
#   other span of hexadecimal digits after "gives", is an example nothing
#   checks, and fails. An output in lower case ("0d0a37") or without its
#   0D0A ("`105` gives `313035`") is taken as an example, and fails as one.
# A manual page (DOCUMENT.1 or .1.in) is read as the same: its .nf blocks
# as ```sh blocks, \fB...\fP as `...`, and a roff comment
# \" input.txt: FORMAT as the HTML one.
#   readme_examples.sh DOCUMENT CRLFHEX
# $CRLFHEX_LAUNCHER, if set, is put before the program (qemu for a cross
# build).
set -eu
document=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $document in
*.1 | *.1.in)
    sed -e '/^\.nf$/c\
```sh' -e '/^\.fi$/c\
```' -e '/^\.R[SE]$/d' -e 's/\\f[BIP]/`/g' -e 's/\\-/-/g' -e 's/\\e/\\/g' \
        -e 's/\\" input\.txt: \(.*\)$/<!-- input.txt: \1 -->/' "$document" >"$work/document"
    ;;
*) cp "$document" "$work/document" ;;
esac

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
    END { finish(); print n + 0 > (work "/count") }' "$work/document"

# The examples outside the sessions: "line" and its text, or "bytes" and
# a printf format, each with the output it must give.
awk -v work="$work" '
    # An output, in either case: the program writes 0D0A, but a document
    # that says 0d0a is wrong, not silent.
    function hex(t) { return t ~ /^0[Dd]0[Aa][0-9A-Fa-f]+$/ }
    # What a claimed output may look like, its 0D0A left out.
    function digits(t) { return t ~ /^[0-9A-Fa-f]+$/ }
    function trim(t) { gsub(/^ +| +$/, "", t); return t }
    /^```sh$/ { in_block = 1; first = 1; next }
    /^```/    { in_block = 0; session = 0; next }
    in_block && first { first = 0; session = (substr($0, 1, 2) == "$ ") }
    session { next }
    {
        line = $0
        format = ""
        if (match(line, /<!-- input\.txt: .* -->/)) {
            format = substr(line, RSTART + 16, RLENGTH - 20)
            line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
        }
        # The code spans, and the text before each.
        n = 0
        rest = line
        outside = ""
        while (match(rest, /`[^`]*`/)) {
            n++
            between[n] = substr(rest, 1, RSTART - 1)
            span[n] = substr(rest, RSTART + 1, RLENGTH - 2)
            used[n] = 0
            outside = outside between[n] " "
            rest = substr(rest, RSTART + RLENGTH)
        }
        outside = outside rest
        if (format != "") {
            wanted = ""
            for (i = 1; i <= n; i++) if (hex(span[i])) { wanted = wanted span[i]; used[i] = 1 }
            if (wanted == "") print "a comment with an input and no example: " $0 > (work "/unchecked")
            else print "bytes\t" format "\t" wanted > (work "/examples")
        } else if (line ~ /^\|.*\|$/) {
            cells = split(line, cell, "|")
            first_cell = trim(cell[2])
            last_cell = trim(cell[cells - 1])
            if (n >= 2 && last_cell == "`" span[n] "`" && digits(span[n]) &&
                (first_cell == "`" span[1] "`" || first_cell == "`" span[1] "` and its line end")) {
                print "line\t" span[1] "\t" span[n] > (work "/examples")
                used[n] = 1
            }
        } else {
            for (i = 2; i <= n; i++)
                if (digits(span[i]) && between[i] == " gives " && !hex(span[i - 1])) {
                    print "line\t" span[i - 1] "\t" span[i] > (work "/examples")
                    used[i] = 1
                }
        }
        unchecked = outside ~ /0[Dd]0[Aa][0-9A-Fa-f]/
        for (i = 1; i <= n; i++)
            if (!used[i] && (hex(span[i]) || (digits(span[i]) && between[i] ~ /(^| )gives $/)))
                unchecked = 1
        if (unchecked) print $0 > (work "/unchecked")
    }' "$work/document"

count=$(cat "$work/count")
[ "$count" -gt 0 ] || { echo "$document has no shell session"; exit 1; }
failed=0
if [ -s "$work/unchecked" ]; then
    echo "$document: examples that nothing checks:"
    cat "$work/unchecked"
    failed=1
fi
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
mkdir "$work/example"
examples=0
touch "$work/examples"
while IFS="$(printf '\t')" read -r kind input wanted; do
    case $kind in
    line) printf '%s\n' "$input" >"$work/example/input.txt" ;;
    bytes) printf "$input" >"$work/example/input.txt" ;;
    esac
    got=$(cd "$work/example" && PATH="$work/bin:$PATH" crlfhex) || true
    if [ "$got" != "$wanted" ]; then
        printf '%s: %s gives %s, not %s\n' "$document" "$input" "$got" "$wanted"
        failed=1
    fi
    examples=$((examples + 1))
done <"$work/examples"
[ "$failed" = 0 ] || exit 1
echo "$document: $count sessions and $examples examples run as written"
