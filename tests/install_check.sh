#!/bin/sh
# Installs a build into a scratch prefix and runs what was installed.
#   install_check.sh BUILD_DIR SOURCE_DIR
# $CRLFHEX_LAUNCHER, if set, is put before the installed program (qemu for a
# cross build).
set -eu
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/crlfhex" || { echo "no $prefix/bin/crlfhex"; exit 1; }
test -f "$prefix/share/man/man1/crlfhex.1.gz" || { echo "no man page in share/man/man1"; exit 1; }
mkdir "$prefix/run"
cp "$source/examples/input.txt" "$prefix/run/"
# Unquoted: the launcher is a command and its arguments.
out=$(cd "$prefix/run" && ${CRLFHEX_LAUNCHER:-} "$prefix/bin/crlfhex")
[ "$out" = 0D0A370D0A34320D0A313035 ] || { echo "installed crlfhex printed: $out"; exit 1; }
echo "installed and ran $prefix/bin/crlfhex"
