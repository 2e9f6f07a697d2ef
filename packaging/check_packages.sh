#!/bin/sh
# Makes the Debian packages of a build with CPack, checks their control fields and contents,
# installs them with dpkg into a throwaway root (maintainer scripts run without chroot, with
# DPKG_ROOT), runs the main job from the installed files in that root, and purges them again:
# the purge must leave the root as it was before the installation.
#
# Usage: check_packages.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
top=$2
work=$(mktemp -d)
root=$work/root
kovasim_pid=
kovad_pid=
cleanup() {
    if [ -n "$kovad_pid" ]; then
        kill "$kovad_pid" 2>/dev/null || true
    fi
    if [ -n "$kovasim_pid" ]; then
        KOVA_ROOT=$root "$root/usr/bin/kovasvc" stop KOVA >/dev/null 2>&1 || true
        kill "$kovasim_pid" 2>/dev/null || true
        wait "$kovasim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "=== packages"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
packages="libvexa32mc libvexa32mc-dev kova-system kova-tools kovasim"
for package in $packages; do
    deb=$(ls "$work/debs/${package}_"*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { fail "no package $package"; continue; }
    dpkg-deb --info "$deb" >/dev/null || fail "$package: dpkg-deb cannot read it"
    [ "$(dpkg-deb --field "$deb" Package)" = "$package" ] || fail "$package: wrong Package field"
    # "mode owner size date time ./path" (" -> target" for a link): the paths, from /.
    dpkg-deb --contents "$deb" | sed -E 's/^([^ ]+ +){5}//; s/ -> .*$//; s|^\./|/|' \
        >"$work/$package.files"
    dpkg-deb --field "$deb" Depends >"$work/$package.depends"
done

# The files each package must hold, and the packages each must depend on.
contains() {  # PACKAGE PATTERN...
    package=$1
    shift
    for pattern in "$@"; do
        grep -qE "^$pattern\$" "$work/$package.files" || fail "$package does not hold $pattern"
    done
}
depends() {  # PACKAGE DEPENDENCY...
    package=$1
    shift
    for dependency in "$@"; do
        grep -qE "(^|, )$dependency( |,|\$)" "$work/$package.depends" ||
            fail "$package does not depend on $dependency: $(cat "$work/$package.depends")"
    done
}
contains libvexa32mc '/usr/lib/(.*/)?libvexa32mc\.so\.[0-9]+' '/usr/lib/(.*/)?libvexa32mc\.so\.[0-9.]+'
contains libvexa32mc-dev '/usr/include/vexa32mc\.h' '/usr/include/vexa32mc_bsc\.h' \
    '/usr/lib/(.*/)?pkgconfig/vexa32mc\.pc' '/usr/lib/(.*/)?libvexa32mc\.so' \
    '/usr/share/doc/libvexa32mc-dev/examples/vexa_example\.c'
contains kova-system /usr/bin/kovad /usr/bin/kovareg /usr/bin/kovasvc /usr/bin/kovasetup \
    /usr/bin/conf440 /usr/bin/galvor380 /usr/bin/galvor440 /usr/bin/galvor310 \
    /usr/bin/galvor310-95 /usr/bin/munto /usr/share/kova/bsc.310 /usr/share/kova/bsc.440 \
    '/usr/share/kova/help/trevan/.+' /usr/share/man/man8/kovad.8 /usr/share/man/man1/munto.1 \
    /usr/lib/systemd/system/kovad.service /etc/logrotate.d/kova
contains kova-tools /usr/bin/trevan /usr/bin/trevan440 /usr/bin/pello /usr/bin/solka \
    /usr/bin/druve /usr/share/man/man1/trevan.1 /usr/share/man/man1/pello.1
contains kovasim /usr/bin/kovasim /usr/share/man/man1/kovasim.1 \
    /usr/share/man/man5/kova-machine.5 '/usr/lib/systemd/system/kovasim@\.service' \
    /usr/share/doc/kovasim/examples/demo.machine
depends libvexa32mc libc6
depends libvexa32mc-dev libvexa32mc
depends kova-system libvexa32mc passwd
depends kova-tools kova-system libvexa32mc 'libqt6widgets6[a-z]*'
depends kovasim passwd
# The library's packages do not carry the programs, the programs' packages not the library.
grep -q '^/usr/bin/' "$work/libvexa32mc.files" && fail "libvexa32mc holds programs"
grep -q 'libvexa32mc\.so' "$work/kova-system.files" && fail "kova-system holds the library"
# No file in two packages.
cat "$work"/*.files | grep -v '/$' | sort | uniq -d >"$work/twice"
[ -s "$work/twice" ] && fail "files in two packages: $(cat "$work/twice")"

echo "=== install into $root"
# A throwaway root with an empty package database and the folders and account files of a
# fresh system.
mkdir -p "$root/etc" "$root/run" "$root/var/log" "$root/var/lib/dpkg/info" \
    "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:*::0:99999:7:::\n' >"$root/etc/shadow"
printf 'root:x:0:\n' >"$root/etc/group"
printf 'root:*::\n' >"$root/etc/gshadow"
before=$work/before
(cd "$root" && find . ! -path './var/lib/dpkg/*' | sort) >"$before"

dpkg_root() {
    if [ "$(id -u)" -eq 0 ]; then
        dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@"
    else
        fakeroot dpkg --root="$root" --force-script-chrootless --force-depends \
            --force-not-root --log=/dev/null "$@"
    fi
}
# The root's database knows none of the system's libraries, so dependencies are forced; the
# packages' own dependencies on each other are checked above.
dpkg_root --install "$work/debs"/*.deb >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
for package in $packages; do
    status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${db:Status-Abbrev}' "$package")
    [ "$status" = "ii " ] || fail "$package is not installed: '$status'"
done
grep -q '^kova:x:[0-9]*:' "$root/etc/group" || fail "the group kova was not created"
for dir in etc/kova var/lib/kova var/log/kova etc/kova/machines; do
    [ -d "$root/$dir" ] || fail "/$dir was not created"
done

echo "=== the main job from the installed files"
# The system root of the run is the throwaway root itself. The example program is built from
# the development package's sources and its pkg-config file, as a user of the library would.
export KOVA_ROOT=$root
pc=$(find "$root/usr/lib" -name vexa32mc.pc | head -n 1)
mkdir "$work/bin"
# shellcheck disable=SC2046
cc -std=c99 "$root/usr/share/doc/libvexa32mc-dev/examples/vexa_example.c" \
    $(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$(dirname "$pc") \
      pkg-config --cflags --libs vexa32mc) \
    -Wl,-rpath,"$(dirname "$(dirname "$pc")")" -o "$work/bin/vexa_example"
system_path=$PATH
PATH=$work/bin:$root/usr/bin:$PATH
export PATH
kovasim --machine "$root/usr/share/doc/kovasim/examples/demo.machine" >"$work/kovasim.out" 2>&1 &
kovasim_pid=$!
tries=0
until kovasim ctl cards >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || { cat "$work/kovasim.out"; exit 1; }
    kill -0 "$kovasim_pid" 2>/dev/null || { cat "$work/kovasim.out"; exit 1; }
    sleep 0.05
done
if ! "$top/scripts/demo/sequence.sh" "$root/usr/share/kova" >"$work/sequence.out" \
     2>"$work/sequence.err"; then
    cat "$work/sequence.out" "$work/sequence.err"
    exit 1
fi
loaded=$(grep -c '^Finished loading the card\.$' "$work/sequence.out" || true)
[ "$loaded" -eq 9 ] || fail "the loaders loaded $loaded cards, not 9"
intact=$(grep -c 'result: *the text arrived intact$' "$work/sequence.out" || true)
[ "$intact" -eq 2 ] || fail "the text crossed $intact of the 2 lines"
# A process that runs: there and not a zombie left for its parent to reap.
runs() {
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null || true)
    [ -n "$state" ] && [ "$state" != Z ]
}
# The driver that runs is the installed one, and the service manager knows it.
[ "$(kovasvc query KOVA)" = "KOVA: running" ] || fail "kovasvc does not report KOVA running"
kovad_pid=$(cat "$root/run/kova/KOVA.pid")
[ "$(readlink "/proc/$kovad_pid/exe")" = "$root/usr/bin/kovad" ] ||
    fail "the running driver is $(readlink "/proc/$kovad_pid/exe")"

kill "$kovasim_pid"
wait "$kovasim_pid" || true
kovasim_pid=
# The line captures the main job writes into the system root are the run's, not the packages'.
rm -f "$root/isa.pcap" "$root/pci.pcap"
PATH=$system_path

echo "=== purge"
# The driver still runs: removing its package stops it.
dpkg_root --purge $packages >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
runs "$kovad_pid" && fail "the driver runs after its package was removed"
grep -q '^kova:' "$root/etc/group" && fail "the group kova is left"
# The account files' backups (group-, gshadow-) are the account tools' own.
(cd "$root" && find . ! -path './var/lib/dpkg/*' ! -name '*-' | sort) >"$work/after"
if ! diff -u "$before" "$work/after" >"$work/left"; then
    fail "the purge left files behind:"
    cat "$work/left"
fi

[ "$failures" -eq 0 ] && echo "packages built, installed, used and purged"
[ "$failures" -eq 0 ]
