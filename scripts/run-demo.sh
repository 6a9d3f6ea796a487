#!/usr/bin/env bash
# Starts the built program on the demonstration: builds the demonstration data next to the
# executable when the folder does not hold it yet (make_demo_db: the local database, the
# point-of-sale / ERP file, the companies' certificates, also put where the program looks for them,
# the cloud's and the tax authority's data), starts the demonstration's tax authority and cloud
# service on loopback (demo_servicos, which points the program at them: the services table
# IbiraNFeServicos.ini and the configuration Velquarine_NFCe_Lantero.json beside the executable,
# the configuration written whole when missing), starts the program, and stops the services when
# its window closes or this script is stopped. A second run over the same build folder is refused
# while the first lasts; runs over two build folders each get their own ports.
#   bash scripts/run-demo.sh [build folder]      (default: build-release)
# The services write to <build>/bin/demo_servicos.log. Delete
# <build>/bin/Velquarine_NFCe_Lantero.sqlite to rebuild the data for the month before the current
# one.
set -euo pipefail
build=${1:-build-release}
bin="$build/bin"
log="$bin/demo_servicos.log"
for program in Velquarine_NFCe_Lantero make_demo_db demo_servicos; do
  if [ ! -x "$bin/$program" ]; then
    echo "$bin/$program não encontrado: compile primeiro (veja o README)." >&2
    exit 1
  fi
done
# One run per folder: a second one would empty the first one's log and serve the same data. The
# lock is held while this script, or anything it started, runs; the system drops it with them.
exec 9>>"$log"
if ! flock -n 9; then
  echo "A demonstração de $bin já está rodando (outro scripts/run-demo.sh): feche a janela dela ou use outra pasta de compilação." >&2
  exit 1
fi
"$bin/make_demo_db" --out "$bin" --kova KOVA_DEMO --program "$bin" --if-missing

services=""
window=""
# The window first, then the services; also a job started just before a signal, whose id was not
# noted yet (it would otherwise outlive the script).
stop() {
  for pid in $window $services $(jobs -p); do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

"$bin/demo_servicos" --data "$bin" --program "$bin" --kova KOVA_DEMO >"$log" 2>&1 &
services=$!
# Ready once it says so; when it ends first, its log says why.
for _ in $(seq 600); do
  if grep -qx pronto "$log"; then break; fi
  if ! kill -0 "$services" 2>/dev/null; then
    echo "Os serviços de demonstração não iniciaram:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -qx pronto "$log"; then
  echo "Os serviços de demonstração não ficaram prontos em 60 s:" >&2
  cat "$log" >&2
  exit 1
fi
grep -vx pronto "$log"

# The window runs in the background so that a signal to this script is handled at once.
"$bin/Velquarine_NFCe_Lantero" &
window=$!
status=0
wait "$window" || status=$?
window=""
exit "$status"
