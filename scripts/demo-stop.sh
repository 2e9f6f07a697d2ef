#!/usr/bin/env bash
# Stops what scripts/demo.sh started, by process id, and nothing else: kovasim by the id
# demo.sh recorded, kovad by the id the service manager recorded in the demo's system root.
# A recorded id is used only while it still names the program that was started.
# KOVA_DEMO_DIR names another demo folder than _demo (the tests use it).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
demo=${KOVA_DEMO_DIR:-$top/_demo}
quiet=${1:-}

# Ended: no such process, or one that has ended and waits for its parent to collect it.
gone() {
  ! kill -0 "$1" 2>/dev/null || [[ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" == Z ]]
}

stop() {
  local name=$1 file=$2 pid exe
  [[ -e "$file" ]] || return 0
  pid=$(cat "$file")
  if [[ "$pid" =~ ^[0-9]+$ ]] && exe=$(readlink "/proc/$pid/exe" 2>/dev/null) &&
     [[ "$(basename "${exe% (deleted)}")" == "$name" ]]; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do gone "$pid" && break; sleep 0.1; done
    gone "$pid" || kill -KILL "$pid" 2>/dev/null
    [[ "$quiet" == --quiet ]] || echo "stopped $name ($pid)"
  fi
  rm -f "$file"
}

# The driver first: it is the machine's client. (_demo/pids/kovad.pid is where earlier
# versions of demo.sh recorded it.)
stop kovad "$demo/root/run/kova/KOVA.pid"
stop kovad "$demo/pids/kovad.pid"
stop kovasim "$demo/pids/kovasim.pid"
