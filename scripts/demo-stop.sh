#!/usr/bin/env bash
# Stops what scripts/demo.sh started, by the process ids it recorded, and nothing else.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
pids=$top/_demo/pids
quiet=${1:-}
[[ -d "$pids" ]] || exit 0
for file in "$pids"/*.pid; do
  [[ -e "$file" ]] || continue
  pid=$(cat "$file")
  name=$(basename "$file" .pid)
  if [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    [[ "$quiet" == --quiet ]] || echo "stopped $name ($pid)"
  fi
  rm -f "$file"
done
