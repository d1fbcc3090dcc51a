#!/bin/sh
# The manual page, as installed (gzipped), renders without a single warning.
command -v groff >/dev/null 2>&1 || { echo "SKIPPED: groff is missing (Debian package groff-base)"; exit 77; }
warnings=$(gzip -dc "$1" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
