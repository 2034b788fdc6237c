#!/usr/bin/env bash
# Serves the tool's web page on this machine: builds the site first when it
# is missing or older than its sources (scripts/build-web.sh), then serves dist/web/ on 127.0.0.1 with
# a plain static file server and prints the address to open in Chrome, Edge
# or Opera. Web Serial needs a secure origin, which the loopback address is.
#   scripts/web.sh [PORT]   (default 8080; stop with Ctrl+C)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8080}
# Built again when a source of the page or of the core is newer than the site.
if [ ! -f dist/web/sw.js ] ||
  [ -n "$(find web link app scripts/build-web.sh -newer dist/web/sw.js -print -quit)" ]; then
  bash scripts/build-web.sh
fi
echo "The tool's page: http://127.0.0.1:$port/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory dist/web
