#!/usr/bin/env bash
# What an operator does on the demo machine (demo.machine) once kovasim serves it: configure
# the cards as the configurator would, start the driver through the service manager, load
# every card with the loader editions in automated mode and watch text cross each line.
#
# Usage: sequence.sh FIRMWARE_DIR
#   FIRMWARE_DIR  the folder of bsc.310, test.310, bsc.440 and bscmp.440 (share/kova of an
#                 installation)
# Needs KOVA_ROOT (the system root kovasim serves) and the system's programs on PATH. The
# driver ends up running under the service manager: `kovasvc stop KOVA` ends it.
set -euo pipefail
firmware=$(cd "$1" && pwd)
: "${KOVA_ROOT:?KOVA_ROOT must name the system root}"
export KOVA_UI=none

echo "=== set-up: what the configurator writes"
kovasetup register
# The loaders' code files: the T310 image, then the image of the T380 and the T440 (the
# multipoint cards take the multipoint one).
directories() {
  kovasetup directories --default-directory "$KOVA_ROOT/etc/kova/bsc" \
    --code-310 "$firmware/$1" --test-code-310 "$firmware/test.310" --code-440 "$firmware/$2"
}
directories bsc.310 bsc.440
# The cards of demo.machine. Each pair has a primary and a secondary end, and its links are
# opened by the application rather than by the firmware at start (auto_open=0).
pair_primary=(--set secondary_station=0 --set auto_open=0)
pair_secondary=(--set secondary_station=1 --set auto_open=0)
kovasetup isa 0 --io-port 0x360 --window-segment 0xD000 --window-offset 0x0000 --reset "${pair_primary[@]}"
kovasetup isa 1 --io-port 0x280 --window-segment 0xC000 --window-offset 0xA000 --reset "${pair_secondary[@]}"
kovasetup t440 2 --bus 2 --slot 11 --cpu A --reset "${pair_primary[@]}"
kovasetup t440 3 --bus 2 --slot 11 --cpu B --reset "${pair_secondary[@]}"
kovasetup isa 4 --io-port 0x300 --window-segment 0xD000 --window-offset 0x4000 --reset
# The multipoint line: card 5 is its control station, cards 6 and 7 tributaries.
kovasetup isa 5 --io-port 0x250 --window-segment 0xC000 --window-offset 0xC000 --reset "${pair_primary[@]}"
kovasetup isa 6 --io-port 0x350 --window-segment 0xC000 --window-offset 0x8000 --reset "${pair_secondary[@]}"
kovasetup isa 7 --io-port 0x380 --window-segment 0xD000 --window-offset 0x8000 --reset "${pair_secondary[@]}"
# The third end of the ISA pair's line listens to both directions and never transmits.
kovasetup isa 8 --io-port 0x270 --window-segment 0xD000 --window-offset 0xC000 --reset \
  --set misc_bits=0x01

echo "=== driver: started by the service manager with the new settings"
# The driver reads the card settings when it starts, so a running one is restarted.
if [[ "$(kovasvc query KOVA)" == "KOVA: running" ]]; then
  kovasvc stop KOVA
fi
kovasvc boot

echo "=== load: every card, in automated mode"
galvor380 -0 -1 -8
galvor440 -2 -3
galvor310 -4
# The multipoint cards take the multipoint image; the code setting is put back afterwards.
directories bsc.310 bscmp.440
galvor380 -5 -6 -7
directories bsc.310 bsc.440

echo "=== capture: every frame on both lines, into the system root"
kovasim ctl capture isa "$KOVA_ROOT/isa.pcap"
kovasim ctl capture pci "$KOVA_ROOT/pci.pcap"

echo "=== the operator's view"
vexa_example view 0:1@8 2:3 4
vexa_example multipoint 5 6 7
