#!/usr/bin/env bash
# Installs, when missing, every Debian package that building, running and testing need, and the
# npm packages of the T-SQL grammar that the point-of-sale tests read the SQL Server texts with
# (tests/pos/tsql, versions fixed by its package-lock.json).
# Idempotent: with everything present it prints nothing and touches nothing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-translations-l10n libgl-dev
  libcurl4-openssl-dev libssl-dev openssl
  libxml2-dev zlib1g-dev libzip-dev
  nlohmann-json3-dev libfmt-dev
  unixodbc unixodbc-dev odbcinst tdsodbc libsqliteodbc
  libsqlite3-dev sqlite3
  libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xmlsec1 libxmlsec1-dev
  clang libclang-rt-14-dev lld
  zip unzip xvfb xauth time
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
# Debian's nodejs comes without npm, which is a package of its own; other builds carry it.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Instalando pacotes: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

tsql="$(cd "$(dirname "$0")/.." && pwd)/tests/pos/tsql"
if [ ! -d "$tsql/node_modules/antlr4ts-sql" ] || [ ! -d "$tsql/node_modules/antlr4ts" ]; then
  echo "Instalando a gramática T-SQL dos testes (npm)"
  (cd "$tsql" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
