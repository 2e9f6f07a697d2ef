#!/bin/sh
# Checks the systemd units of an installation (cmake --install of the system's components):
#  - systemd-analyze verify accepts kovad.service and an instance of kovasim@.service without
#    a single message;
#  - their commands do what systemd expects of them, run here as systemd would run them, in a
#    private system root (the units' /etc/kova and /run/kova stand for that root's): the
#    machine's start-up check succeeds once kovasim serves; kovad's ExecStart returns with the
#    driver running and its process in the unit's PIDFile, the one kovasvc reports running;
#    ExecStop ends that process and kovasvc then reports the service stopped.
#
# Usage: check_units.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
top=$2
work=$(mktemp -d)
kovasim_pid=
cleanup() {
    if [ -n "$kovasim_pid" ]; then
        "$prefix/bin/kovasvc" stop KOVA >/dev/null 2>&1 || true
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

prefix=$work/prefix
for component in libvexa32mc kova-system kovasim; do
    cmake --install "$build" --prefix "$prefix" --component $component >/dev/null
done
units=$prefix/lib/systemd/system
mkdir "$work/units"
cp "$units/kovad.service" "$work/units/kovad.service"
cp "$units/kovasim@.service" "$work/units/kovasim@demo.service"
if ! systemd-analyze verify --man=no "$work/units/kovad.service" \
     "$work/units/kovasim@demo.service" >"$work/verify" 2>&1 || [ -s "$work/verify" ]; then
    fail "systemd-analyze verify: $(cat "$work/verify")"
fi

export KOVA_ROOT=$work/root
mkdir -p "$KOVA_ROOT/etc/kova/machines"
cp "$top/scripts/demo/demo.machine" "$KOVA_ROOT/etc/kova/machines/demo.machine"
# A process that runs: there and not a zombie left for its parent to reap.
runs() {
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null || true)
    [ -n "$state" ] && [ "$state" != Z ]
}

# A unit's setting, with the instance name and the system paths of the private root.
setting() {  # UNIT_FILE KEY
    sed -n "s/^$2=//p" "$1" | sed "s/%i/demo/g; s|/etc/kova/|$KOVA_ROOT/etc/kova/|g;
                                   s|/run/kova/|$KOVA_ROOT/run/kova/|g"
}

# kovasim@demo: ExecStart runs in the foreground; ExecStartPost says when it serves.
sh -c "exec $(setting "$work/units/kovasim@demo.service" ExecStart)" >"$work/kovasim.out" 2>&1 &
kovasim_pid=$!
post=$(setting "$work/units/kovasim@demo.service" ExecStartPost)
eval "$post" >"$work/post.out" 2>&1 || { cat "$work/kovasim.out"; fail "ExecStartPost failed"; exit 1; }
"$prefix/bin/kovasim" ctl cards >/dev/null || fail "the machine does not serve after ExecStartPost"

# kovad: Type=forking with a PIDFile.
"$prefix/bin/kovasetup" register >/dev/null 2>&1
[ "$(sed -n 's/^Type=//p' "$work/units/kovad.service")" = forking ] || fail "kovad is not forking"
pidfile=$(setting "$work/units/kovad.service" PIDFile)
sh -c "$(setting "$work/units/kovad.service" ExecStart)" >"$work/start.out" 2>&1 ||
    fail "ExecStart failed: $(cat "$work/start.out")"
pid=$(cat "$pidfile" 2>/dev/null || true)
if [ -z "$pid" ] || ! runs "$pid"; then
    fail "no running process in the PIDFile $pidfile after ExecStart"
else
    [ "$(readlink "/proc/$pid/exe")" = "$prefix/bin/kovad" ] ||
        fail "the PIDFile names $(readlink "/proc/$pid/exe"), not kovad"
fi
[ "$("$prefix/bin/kovasvc" query KOVA)" = "KOVA: running" ] ||
    fail "kovasvc does not report what the unit started"
sh -c "$(setting "$work/units/kovad.service" ExecStop)" >"$work/stop.out" 2>&1 ||
    fail "ExecStop failed: $(cat "$work/stop.out")"
[ -n "$pid" ] && runs "$pid" && fail "the driver runs after ExecStop"
[ "$("$prefix/bin/kovasvc" query KOVA)" = "KOVA: stopped" ] ||
    fail "kovasvc does not report the driver stopped after ExecStop"

kill "$kovasim_pid"
wait "$kovasim_pid" || true
kovasim_pid=

[ "$failures" -eq 0 ] && echo "units verified and run"
[ "$failures" -eq 0 ]
