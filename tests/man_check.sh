#!/bin/sh
# The manual page renders without a single warning.
command -v groff >/dev/null 2>&1 || { echo "SKIPPED: no groff"; exit 77; }
warnings=$(groff -man -ww -z "$1" 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
