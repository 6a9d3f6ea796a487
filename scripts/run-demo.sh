#!/usr/bin/env bash
# Starts the built program on the demonstration data: builds the demonstration SQLite local
# database (with its point-of-sale / ERP file and the companies' certificates) next to the
# executable when the folder does not hold it yet (no file, or a file without the demonstration
# companies), puts each demonstration company's certificate where the program looks for it,
# writes a configuration pointing at the database when there is none, and starts the program.
#   bash scripts/run-demo.sh [build folder]      (default: build-release)
# Delete <build>/bin/Velquarine_NFCe_Lantero.sqlite to rebuild the data for the month before
# the current one.
set -euo pipefail
build=${1:-build-release}
bin="$build/bin"
cfg="$bin/Velquarine_NFCe_Lantero.json"
for program in Velquarine_NFCe_Lantero make_demo_db; do
  if [ ! -x "$bin/$program" ]; then
    echo "$bin/$program não encontrado: compile primeiro (veja o README)." >&2
    exit 1
  fi
done
"$bin/make_demo_db" --out "$bin" --kova KOVA_DEMO --program "$bin" --if-missing
if [ ! -f "$cfg" ]; then
  cat > "$cfg" <<'JSON'
{
  "DatabaseSQLiteFile": "Velquarine_NFCe_Lantero.sqlite",
  "DatabaseAliasKova": "KOVA_DEMO"
}
JSON
fi
exec "$bin/Velquarine_NFCe_Lantero"
