#!/bin/sh
# The manual page, as installed (gzipped), renders without a single warning,
# and is dated as the newest release of the changelog.
#   man_check.sh CRLFHEX.1.GZ CHANGELOG.md
release_date=$(sed -n 's/^## [^ ]* (\([0-9]*-[0-9]*-[0-9]*\))$/\1/p' "$2" | head -1)
page_date=$(gzip -dc "$1" | awk '$1 == ".TH" { print $4; exit }')
[ "$page_date" = "$release_date" ] ||
    { echo "the page is dated '$page_date', the newest release in $2 '$release_date'"; exit 1; }
command -v groff >/dev/null 2>&1 || { echo "SKIPPED: groff is missing (Debian package groff-base)"; exit 77; }
warnings=$(gzip -dc "$1" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
