#!/usr/bin/env bash
# Builds the web viewer (scripts/build-web.sh) and serves it from
# build/web/site on http://localhost:PORT/ (default 8080) until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8080}
scripts/build-web.sh
echo "web-viewer: http://localhost:${port}/ (Ctrl+C stops)"
exec python3 -m http.server "${port}" --bind 127.0.0.1 --directory build/web/site
