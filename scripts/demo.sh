#!/usr/bin/env bash
# The main-job command: installs what is missing, builds, installs the system into a local
# prefix (_demo/install) and runs it on the simulated machine in a private system root
# (_demo/root). Safe to run again: what an earlier run started is stopped and started anew.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
demo=$top/_demo
prefix=$demo/install
root=$demo/root
jobs=${KOVA_JOBS:-$(nproc)}

"$top/scripts/install-deps.sh"

echo "=== build"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$jobs"
echo "=== install into $prefix"
cmake --install "$top/build" --prefix "$prefix" >/dev/null

"$top/scripts/demo-stop.sh" --quiet
mkdir -p "$root" "$demo/pids"
export KOVA_ROOT=$root
export PATH=$prefix/bin:$PATH

echo "=== system root $root"
# The simulated machine, in the background; its process id goes where demo-stop.sh finds it.
machine=$top/scripts/demo/demo.machine
nohup kovasim --machine "$machine" >"$demo/kovasim.out" 2>&1 &
echo $! >"$demo/pids/kovasim.pid"
for _ in $(seq 100); do
  kovasim ctl cards >/dev/null 2>&1 && break
  sleep 0.1
done
kovasim ctl cards

# The driver service as the configurator registers it, started by the service manager.
if ! kovareg get 'SYSTEM\CurrentControlSet\Services\KOVA' Start >/dev/null 2>&1; then
  kovasvc install KOVA --type 1 --start 2 --error-control 1
fi
kovasvc boot
cp "$root/run/kova/KOVA.pid" "$demo/pids/kovad.pid"
kovasvc query KOVA

# Further stages (the simulated machine, the driver, loading and traffic) join here as the
# system grows.
for stage in "$top"/scripts/demo.d/*.sh; do
  [[ -e "$stage" ]] || continue
  # shellcheck source=/dev/null
  source "$stage"
done

cat <<MSG
=== done
System root: $root
Look into the machine:  KOVA_ROOT=$root $prefix/bin/kovasim ctl cards
Stop what the demo started: scripts/demo-stop.sh
MSG
