#!/usr/bin/env bash
# What an operator does on the demo machine (demo.machine) once kovasim serves it: configure
# the cards as the configurator would, start the driver through the service manager, load
# every card with the loader editions in automated mode and watch text cross each line.
#
# Usage: sequence.sh FIRMWARE_DIR
#   FIRMWARE_DIR  the folder of bsc.310, test.310 and bsc.440 (share/kova of an installation)
# Needs KOVA_ROOT (the system root kovasim serves) and the system's programs on PATH. The
# driver ends up running under the service manager: `kovasvc stop KOVA` ends it.
set -euo pipefail
firmware=$(cd "$1" && pwd)
: "${KOVA_ROOT:?KOVA_ROOT must name the system root}"
export KOVA_UI=none

echo "=== set-up: what the configurator writes"
kovasetup register
kovasetup directories --default-directory "$KOVA_ROOT/etc/kova/bsc" \
  --code-310 "$firmware/bsc.310" --test-code-310 "$firmware/test.310" \
  --code-440 "$firmware/bsc.440"
# The cards of demo.machine. Each pair has a primary and a secondary end, and its links are
# opened by the application rather than by the firmware at start (auto_open=0).
pair_primary=(--set secondary_station=0 --set auto_open=0)
pair_secondary=(--set secondary_station=1 --set auto_open=0)
kovasetup isa 0 --io-port 0x360 --window-segment 0xD000 --window-offset 0x0000 --reset "${pair_primary[@]}"
kovasetup isa 1 --io-port 0x280 --window-segment 0xC000 --window-offset 0xA000 --reset "${pair_secondary[@]}"
kovasetup t440 2 --bus 2 --slot 11 --cpu A --reset "${pair_primary[@]}"
kovasetup t440 3 --bus 2 --slot 11 --cpu B --reset "${pair_secondary[@]}"
kovasetup isa 4 --io-port 0x300 --window-segment 0xD000 --window-offset 0x4000 --reset

echo "=== driver: started by the service manager with the new settings"
# The driver reads the card settings when it starts, so a running one is restarted.
if [[ "$(kovasvc query KOVA)" == "KOVA: running" ]]; then
  kovasvc stop KOVA
fi
kovasvc boot

echo "=== load: every card, in automated mode"
galvor380 -0 -1
galvor440 -2 -3
galvor310 -4

echo "=== capture: every frame on both lines, into the system root"
kovasim ctl capture isa "$KOVA_ROOT/isa.pcap"
kovasim ctl capture pci "$KOVA_ROOT/pci.pcap"

echo "=== the operator's view"
vexa_example view 0:1 2:3 4
