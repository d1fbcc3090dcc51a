#!/bin/sh
# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST). Its summary lists
# the skipped tests; this says why each was skipped, which ctest would show
# only with -V. The reasons are what the tests printed: a script's
# "SKIPPED: reason" line before it exits 77, or GoogleTest's message after
# "file:line: Skipped" in a case that ctest skipped on "[  SKIPPED ]".
#   report_skipped.sh BUILD_DIR
# While ctest runs, its log is still LastTest.log.tmp; LastTest.log is the
# run before.
log=$1/Testing/Temporary/LastTest.log.tmp
[ -f "$log" ] || log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
    function add(kind, text) { reason[kind] = reason[kind] (reason[kind] == "" ? "" : "; ") text }
    /^[0-9]+\/[0-9]+ Test: / {
        name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
        reason["script"] = ""; reason["gtest"] = ""
        script_skip = 0; regex_skip = 0; failed = 0; in_output = 0; taking = 0
        next
    }
    /^Output:$/ { in_output = 1; next }
    /^<end of output>$/ { in_output = 0; taking = 0; next }
    in_output && /^SKIPPED: / { script_skip = 1; add("script", substr($0, 10)); next }
    in_output && /: Skipped$/ { taking = 1; next }
    in_output && taking {
        if ($0 == "" || $0 ~ /^\[  SKIPPED \]/) taking = 0; else add("gtest", $0)
        next
    }
    in_output { next }
    /^Test Fail/ { failed = 1 }
    /^Skip regular expression found in output/ { regex_skip = 1 }
    /^"[^"]*" end time: / && !failed && (regex_skip || script_skip) {
        why = regex_skip ? reason["gtest"] : reason["script"]
        lines[++n] = "    " name ": " (why == "" ? "(no reason given)" : why)
    }
    END {
        if (n) print "Why tests were skipped:"
        for (i = 1; i <= n; i++) print lines[i]
    }
' "$log"
