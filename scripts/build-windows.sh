#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-win/ (static
# .exe files that import only system DLLs) and packs them with a short README
# and the manual (MANUAL.txt) into dist/kolva-prog-<version>-win64.zip. Prints
# the paths.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The programs that go into the package: the command line and the window.
programs=(cli/kolva-cli winui/kolva-prog)

# The window's pictures: drawn natively with Qt (assets/), as for the Qt
# window, then turned into bitmaps and an icon for the resource compiler.
[ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
cmake --build build -j"${KOLVA_JOBS:-$(nproc)}" --target kolva-make-assets kolva-win-pictures
pictures="$PWD/build-win/pictures"
mkdir -p "$pictures/png"
QT_QPA_PLATFORM=offscreen build/assets/kolva-make-assets "$pictures/png"
QT_QPA_PLATFORM=offscreen build/assets/kolva-win-pictures "$pictures/png" "$pictures"

# -Os: GCC 12 at -O3 reports a false -Wrestrict inside std::string for mingw.
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DKOLVA_WERROR=ON -DKOLVA_TESTS=OFF -DKOLVA_GUI=OFF \
  -DKOLVA_WIN_PICTURES="$pictures" >/dev/null
targets=()
for p in "${programs[@]}"; do targets+=(--target "$(basename "$p")"); done
# The Wine window test's probe, built beside them and left out of the package.
targets+=(--target kolva-window-probe)
cmake --build build-win -j"${KOLVA_JOBS:-$(nproc)}" "${targets[@]}"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win/CMakeCache.txt)
name="kolva-prog-$version-win64"
stage="build-win/package/$name"
rm -rf "build-win/package" && mkdir -p "$stage" dist
for p in "${programs[@]}"; do
  exe="build-win/$p.exe"
  # Only the system's own DLLs may be needed: anything else would be missing
  # on a bare Windows.
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ')
  for dll in $imports; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | \
        shell32.dll | advapi32.dll | ws2_32.dll | ole32.dll | setupapi.dll) ;;
      *) echo "$exe imports $dll, which a bare Windows lacks." >&2; exit 1 ;;
    esac
  done
  x86_64-w64-mingw32-strip -o "$stage/$(basename "$exe")" "$exe"
  echo "built $exe (imports: ${imports% })"
done
# Windows' own editors want CR LF.
sed "s/@VERSION@/$version/; s/\$/\r/" scripts/windows-readme.txt >"$stage/README.txt"
# The manual pages of the Debian package, as one text page for Windows users:
# UTF-8 with a byte-order mark (the window's menus are named in Russian) and
# CR LF, which every Windows editor reads.
{
  printf '\xef\xbb\xbf'
  for page in kolva-cli kolva-prog; do
    scdoc <"packaging/man/$page.1.scd" | groff -k -t -man -Tutf8 -P-cbou -rHY=0 -rLL=78n
  done | sed 's/$/\r/'
} >"$stage/MANUAL.txt"
zip="$PWD/dist/$name.zip"
rm -f "$zip"
(cd build-win/package && cmake -E tar cf "$zip" --format=zip "$name")
echo "packed $zip"
