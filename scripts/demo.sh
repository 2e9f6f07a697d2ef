#!/usr/bin/env bash
# The main-job command: installs what is missing, builds, installs the system into a local
# prefix (_demo/install) and runs it on the simulated machine in a private system root
# (_demo/root): kovasim serves the demo machine, the cards are configured, the driver is
# started by the service manager, every card is loaded and text crosses each line.
# kovasim and kovad keep running afterwards; scripts/demo-stop.sh ends them. Safe to run
# again: what an earlier run started is stopped and started anew.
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

"$top/scripts/demo/sequence.sh" "$prefix/share/kova"

cat <<MSG
=== done
kovasim and kovad keep running in the system root $root.
Stop them:             scripts/demo-stop.sh
Debug a card:          KOVA_ROOT=$root $prefix/bin/munto 0
Load in a window:      KOVA_ROOT=$root $prefix/bin/galvor380   (galvor440, galvor310 alike)
Receive on a card:     KOVA_ROOT=$root $prefix/bin/druve -1
Watch the ISA line:    KOVA_ROOT=$root $prefix/bin/druve -8   (the passive card; send with solka -0)
Send by hand:          KOVA_ROOT=$root $prefix/bin/solka -0
Multipoint stations:   KOVA_ROOT=$root $prefix/bin/solka -5   (control station; 6, 7 tributaries)
Look into the machine: KOVA_ROOT=$root $prefix/bin/kovasim ctl cards
Decode a line capture: tshark -X lua_script:$prefix/share/kova/wireshark/bsc.lua -r $root/isa.pcap
MSG
