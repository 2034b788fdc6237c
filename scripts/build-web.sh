#!/usr/bin/env bash
# Builds the tool as a web page: the core (link/ and app/) and the page's glue
# compiled to WebAssembly with Emscripten into build-web/, and the static site
# written to dist/web/ (index.html at its root). Any static file server can
# serve that folder; scripts/web.sh serves it on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${KOLVA_JOBS:-$(nproc)}
# Debian's Emscripten finds its JavaScript modules (acorn) only through here.
export NODE_PATH=/usr/share/nodejs

# The window's pictures and icons: drawn natively with Qt (assets/), as for
# the desktop windows.
[ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
cmake --build build -j"$jobs" --target kolva-make-assets

emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DKOLVA_WERROR=ON >/dev/null
cmake --build build-web -j"$jobs" --target kolva-web

out=dist/web
stage=build-web/site
rm -rf "$stage" && mkdir -p "$stage/pictures" build-web/icons
# Not web/bridge_port.js: the tests' stand-in port, which their own server adds
# (tests/web/harness.mjs), is no part of the published site.
cp web/index.html web/style.css web/main.js web/file_store.js web/view.js web/serial_channel.js \
  web/port_worker.js web/manifest.webmanifest "$stage/"
cp build-web/web/kolva.js build-web/web/kolva.wasm build-web/web/kolva.worker.js "$stage/"
QT_QPA_PLATFORM=offscreen build/assets/kolva-make-assets "$stage/pictures"
QT_QPA_PLATFORM=offscreen build/assets/kolva-make-assets --theme-icons build-web/icons 192 512
for size in 192 512; do
  cp "build-web/icons/hicolor/${size}x${size}/apps/kolva-prog.png" "$stage/pictures/icon-$size.png"
done

# The text catalogue for the page's own sentences, which must show even where
# the program cannot start.
c++ -std=c++20 -O1 -Wall -Wextra -Werror -Iapp/window -Iapp/texts -Ilink web/make_texts.cpp -o build-web/make-texts
build-web/make-texts >"$stage/texts.json"

# The service worker keeps every file of this build: its version is their digest.
files=$(cd "$stage" && find . -type f ! -name sw.js | sed 's|^\./||' | LC_ALL=C sort)
version=$(cd "$stage" && sha256sum $files | sha256sum | cut -c1-16)
list=$(printf '"./"'; for f in $files; do printf ', "%s"' "$f"; done)
sed -e "s|@VERSION@|$version|" -e "s|@FILES@|[$list]|" web/sw.js >"$stage/sw.js"

rm -rf "$out" && mkdir -p "$(dirname "$out")" && mv "$stage" "$out"
echo "$out/index.html"
