#!/bin/sh
# Runs the examples of the Windows README.txt under wine, so that the file
# cannot drift from the program:
# - each Command Prompt session (indented lines from a "C:\...>" or
#   "PS C:\...>" prompt on) runs in wine's cmd, in a folder of its own that
#   holds crlfhex.exe, an input.txt with the lines 7, 42 and 105 and a
#   numbers.txt with the lines 12 and 345, as the README says, and must
#   print the session's other lines (blank lines aside);
# - each table row of one line and its output ("12abc   0D0A3132"), or of
#   input bytes in hexadecimal and the output, is converted by crlfhex.exe;
# - any other indented line with 0D0A in it is an example nothing checks,
#   and fails.
# The commands run from a batch file, the one way to hand wine's cmd a line
# with quotes intact: a for loop's %f is written %%f there, as the README
# says. crlfhex.exe is also put where the README's full path points,
# C:\crlfhex.
# What wine's cmd cannot show is left to cmd's documented rules. On
# Windows a failed md, copy or pushd stops an && chain ("run the command
# that follows && only if the one before succeeded"), so a loop that meets
# a folder left by an interrupted run skips that file, and its old .hex
# stays; wine 8's cmd runs what follows && and || whatever came before
# (md existing && echo x prints x, echo x || echo y prints y). So the
# README's loop removes each file's old .hex and folder before its md, and
# takes a failed conversion's .hex back with "if errorlevel 1", which
# wine does follow; here the loop's paths that succeed run.
#   windows_readme.sh README.TXT CRLFHEX_EXE
readme=$1
exe=$2
. "$(dirname "$0")/wine_setup.sh"
[ -f "$readme" ] || skip "$readme is missing: build it with cmake --workflow --preset windows"
set -eu
work=$(mktemp -d)
exe_folder=${WINEPREFIX:-$HOME/.wine}/drive_c/crlfhex
cleanup() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
    rm -rf "$work" "$exe_folder"
}
trap cleanup EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1 || true
mkdir -p "$exe_folder"
cp "$exe" "$exe_folder/crlfhex.exe"

tr -d '\r' <"$readme" >"$work/readme"
awk -v work="$work" '
    function finish() {
        if (session != "") { close(session ".cmd"); close(session ".expected") }
        session = ""
    }
    /^    (PS )?[A-Z]:\\[^>]*>/ {
        if (session == "") { n++; session = work "/session" n }
        command = $0
        sub(/^    (PS )?[A-Z]:\\[^>]*> ?/, "", command)
        print command > (session ".cmd")
        next
    }
    session != "" && /^    / { sub(/^    /, ""); print > (session ".expected"); next }
    session != "" && /^$/ { next }
    { finish() }
    /^    [^ ]+  +0D0A[0-9A-Fa-f]*$/ { print $1, $2 > (work "/lines"); next }
    /^    [0-9A-F][0-9A-F]( [0-9A-F][0-9A-F])+  +0D0A[0-9A-Fa-f]*$/ {
        print > (work "/bytes"); next
    }
    /^    .*0D0A/ { print > (work "/unchecked") }
    END { finish(); print n + 0 > (work "/count") }' "$work/readme"

failed=0
if [ -s "$work/unchecked" ]; then
    echo "examples that nothing checks:"
    cat "$work/unchecked"
    failed=1
fi

# A session: its commands in a batch file, each followed by a line end, as
# the prompt after it would give.
count=$(cat "$work/count")
[ "$count" -gt 0 ] || { echo "$readme has no Command Prompt session"; exit 1; }
# wine's cmd says "Can't recognize" both for a program it cannot find and
# for one whose CreateProcess fails, which wine lets happen now and then on a
# busy machine; at other times it falls back to ShellExecuteEx, which fails
# with "ShellExecuteEx failed". Where the README expects no such line, the
# session runs again from a fresh folder, a few times: a program that truly
# cannot start fails every try.
not_started="Can't recognize '|ShellExecuteEx failed"
tries=3
run_session() {
    dir=$work/run$i
    rm -rf "$dir"
    mkdir "$dir"
    cp "$exe" "$dir/crlfhex.exe"
    printf '7\r\n42\r\n105\r\n' >"$dir/input.txt"
    printf '12\r\n345\r\n' >"$dir/numbers.txt"
    {
        printf '@echo off\r\n'
        while IFS= read -r command; do
            case $command in
            "for %"*)
                variable=$(printf '%s\n' "$command" | sed 's/^for %\([A-Za-z]\).*/\1/')
                command=$(printf '%s\n' "$command" | sed "s/%\(~[a-z]*\)\{0,1\}$variable/%&/g")
                ;;
            esac
            printf '%s\r\necho.\r\n' "$command"
        done <"$work/session$i.cmd"
    } >"$dir/session.bat"
    (cd "$dir" && wine cmd /c session.bat </dev/null >"$work/session$i.out" 2>&1) || true
    tr -d '\r' <"$work/session$i.out" | grep -v '^$' >"$work/session$i.actual" || true
}
i=1
while [ "$i" -le "$count" ]; do
    touch "$work/session$i.expected"
    grep -v '^$' "$work/session$i.expected" >"$work/session$i.wanted" || true
    try=1
    run_session
    while [ "$try" -lt "$tries" ] && grep -qE "$not_started" "$work/session$i.actual" &&
        ! grep -qE "$not_started" "$work/session$i.wanted"; do
        echo "session $i, try $try: wine started no program ($(grep -E "$not_started" "$work/session$i.actual" | head -n 1)); again"
        try=$((try + 1))
        run_session
    done
    if ! cmp -s "$work/session$i.wanted" "$work/session$i.actual"; then
        echo "session $i printed otherwise than $readme says:"
        diff "$work/session$i.wanted" "$work/session$i.actual" || true
        failed=1
    fi
    i=$((i + 1))
done

# The tables.
convert() {
    (cd "$work/table" && wine crlfhex.exe </dev/null 2>&1) || true
}
mkdir "$work/table"
cp "$exe" "$work/table/crlfhex.exe"
rows=0
if [ -f "$work/lines" ]; then
    while read -r line wanted; do
        printf '%s\r\n' "$line" >"$work/table/input.txt"
        got=$(convert)
        [ "$got" = "$wanted" ] || { echo "the line $line gives $got, not $wanted"; failed=1; }
        rows=$((rows + 1))
    done <"$work/lines"
fi
if [ -f "$work/bytes" ]; then
    while read -r row; do
        wanted=${row##* }
        bytes=""
        for byte in $(printf '%s\n' "$row" | sed 's/  .*//'); do
            bytes=$bytes$(printf '\\%03o' "0x$byte")
        done
        printf "$bytes" >"$work/table/input.txt"
        got=$(convert)
        [ "$got" = "$wanted" ] || { echo "the bytes $row give $got"; failed=1; }
        rows=$((rows + 1))
    done <"$work/bytes"
fi
[ "$failed" = 0 ] || exit 1
echo "$readme: $count sessions and $rows table rows run under wine as written"
