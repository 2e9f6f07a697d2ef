#!/bin/sh
# Installs the library's components (library; header, pkg-config file) into a fresh prefix and
# builds the example there the way a user of the installed library would:
#     cc prog.c $(pkg-config --cflags --libs vexa32mc)
# then runs it in an empty system root, where no driver serves: it must say so and exit 2.
#
# Usage: check_installed_library.sh BUILD_DIR EXAMPLE_SOURCE
set -eu
build_dir=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for component in libvexa32mc libvexa32mc-dev; do
    cmake --install "$build_dir" --prefix "$work/prefix" --component $component >>"$work/install.log"
done
pc=$(find "$work/prefix" -name vexa32mc.pc)
[ -n "$pc" ] || { echo "vexa32mc.pc was not installed"; exit 1; }
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH
# Plain absolute paths: the prefix the library was installed under, no "..".
case "$(pkg-config --cflags --libs vexa32mc)" in
    *..*) echo "pkg-config paths are not clean: $(pkg-config --cflags --libs vexa32mc)"; exit 1 ;;
    *"-I$work/prefix/include"*) ;;
    *) echo "pkg-config does not name the prefix: $(pkg-config --cflags vexa32mc)"; exit 1 ;;
esac
for header in vexa32mc.h vexa32mc_bsc.h; do
    [ -f "$(pkg-config --variable=includedir vexa32mc)/$header" ] || { echo "$header missing"; exit 1; }
done

# EXAMPLE_CFLAGS carries the sanitizer flags when the library itself was built with them: a
# program must then link the sanitizer runtime too.
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -pedantic -Werror ${EXAMPLE_CFLAGS:-} "$source" \
    $(pkg-config --cflags --libs vexa32mc) -o "$work/vexa_example"

libdir=$(pkg-config --variable=libdir vexa32mc)
[ -L "$libdir/libvexa32mc.so" ] || { echo "no development link libvexa32mc.so"; exit 1; }
[ -e "$libdir/libvexa32mc.so.1" ] || { echo "no library under its soname"; exit 1; }

mkdir "$work/root"
set +e
KOVA_ROOT="$work/root" LD_LIBRARY_PATH="$libdir" "$work/vexa_example" 0 >"$work/out" 2>"$work/err"
status=$?
set -e
if [ "$status" -ne 2 ] || ! grep -q "the driver could not be opened" "$work/err"; then
    echo "unexpected result $status:"; cat "$work/out" "$work/err"; exit 1
fi
echo "installed library, header and pkg-config file build and run the example"
