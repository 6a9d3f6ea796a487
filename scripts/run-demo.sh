#!/usr/bin/env bash
# Writes a configuration next to the built program (when there is none) and starts it.
set -euo pipefail
build=${1:-build-release}
bin="$build/bin"
cfg="$bin/Velquarine_NFCe_Lantero.json"
if [ ! -f "$cfg" ]; then
  cat > "$cfg" <<'JSON'
{
  "DatabaseHost": "127.0.0.1",
  "DatabaseAlias": "VELQUARINE_KOVAF",
  "DatabaseSQLiteFile": "Velquarine_NFCe_Lantero.sqlite"
}
JSON
fi
exec "$bin/Velquarine_NFCe_Lantero"
