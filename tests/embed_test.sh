#!/usr/bin/env bash
# The package as a newcomer uses it: installed into a temporary prefix, the
# prefix moved elsewhere (the package finds itself wherever it lies), then
# - examples/embed configured against it with find_package(TovraCtl) and
#   nothing else set (no C++ standard: the target asks for C++20), built,
#   and run without a window;
# - tests/package_program.cpp built with a plain
#   `c++ FILE $(pkg-config --cflags --libs tovractl)` and run;
# - only the public headers installed, and the installed program finding
#   what it needs beside it: the UI library of `tovra lv2 bundle`, and
#   libTovraCtl.so for `tovra register`.
#
#   embed_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-embed.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/prefix"
prefix=$work/prefix
libdir=$(cd "$prefix" && dirname "$(find . -name tovractl.pc -path '*/pkgconfig/*' | head -1)")
libdir=${libdir%/pkgconfig}
libdir=${libdir#./}

# find_package, with nothing else set.
cmake -S "$source/examples/embed" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.txt" ||
  { cat "$work/configure.txt"; fail "examples/embed does not configure against the package"; }
cmake --build "$work/build" >"$work/make.txt" || { cat "$work/make.txt"; fail "examples/embed does not build"; }
"$work/build/embed_slider" --headless >"$work/out.txt"
cat "$work/out.txt"
# The drag moved the value, and every line reports it.
grep -q '^Value [1-9]' "$work/out.txt" || fail "no value change printed"
if grep -qv '^Value ' "$work/out.txt"; then fail "unexpected output"; fi

# pkg-config, with nothing else set.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
# shellcheck disable=SC2046 # the flags are words
c++ "$source/tests/package_program.cpp" $(pkg-config --cflags --libs tovractl) -o "$work/program" 2>"$work/cc.txt" ||
  { cat "$work/cc.txt"; fail "a plain pkg-config build does not compile and link"; }
"$work/program" >"$work/program.txt"
cat "$work/program.txt"
grep -qx 'bar 0x00FF00' "$work/program.txt" || fail "the program's own control did not draw"
grep -qx 'outside 2.5 dB' "$work/program.txt" || fail "a value set from outside is not shown"
grep -q '^set [3-9]' "$work/program.txt" || fail "a drag set no value"
if grep -q '^set 2.5 dB' "$work/program.txt"; then fail "the value set from outside was echoed"; fi

# Only the public headers, and the installed program's own files beside it.
installed=$(cd "$prefix/include/TovraCtl" && find . -name '*.h' | sed 's|^\./||' | sort)
listed=$(grep -E '^[a-z]' "$source/cmake/PublicHeaders.txt" | sort)
[ "$installed" = "$listed" ] || fail "installed headers differ from cmake/PublicHeaders.txt: $(diff <(echo "$installed") <(echo "$listed") | tr '\n' ' ')"
registry=$work/registry.json
TOVRA_REGISTRY=$registry "$prefix/bin/tovra" register >"$work/register.txt"
grep -qF "library file  $(readlink -f "$prefix/$libdir/libTovraCtl.so")" "$work/register.txt" ||
  { cat "$work/register.txt"; fail "tovra register does not record the installed libTovraCtl.so"; }
if [ -f "$build/lv2/tovra_lv2ui.so" ]; then
  [ -f "$prefix/$libdir/tovra/tovra_lv2ui.so" ] || fail "the LV2 UI library is not installed"
  plugin=http://drobilla.net/plugins/mda/Ambience
  if env -u TOVRA_LV2UI "$prefix/bin/tovra" lv2 bundle "$plugin" -o "$work/bundle.lv2" >"$work/bundle.txt" 2>&1; then
    cmp -s "$work/bundle.lv2/tovra_lv2ui.so" "$prefix/$libdir/tovra/tovra_lv2ui.so" ||
      fail "the installed tovra lv2 bundle did not copy the installed UI library"
  elif ! grep -q "$plugin" "$work/bundle.txt"; then
    cat "$work/bundle.txt"
    fail "the installed tovra lv2 bundle failed"
  fi
fi
echo "embed: ok"
