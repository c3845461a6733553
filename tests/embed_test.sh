#!/usr/bin/env bash
# The embedding example, built as another project would build it: the package
# installed into a temporary prefix, examples/embed configured against it with
# find_package(TovraCtl), built, and run without a window.
#
#   embed_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-embed.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/examples/embed" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/embed_slider" --headless >"$work/out.txt"
cat "$work/out.txt"
# The drag moved the value, and every line reports it.
grep -q '^Value [1-9]' "$work/out.txt" || { echo "FAIL: no value change printed" >&2; exit 1; }
if grep -qv '^Value ' "$work/out.txt"; then echo "FAIL: unexpected output" >&2; exit 1; fi
# pkg-config finds the same libraries.
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --libs tovractl | grep -q -- '-ltovra_ctl'
echo "embed: ok"
