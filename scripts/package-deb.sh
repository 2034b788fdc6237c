#!/usr/bin/env bash
# Builds the Debian package dist/kolva-prog_<version>_<arch>.deb with CPack
# from a Release build in build-deb/ (with Debian's hardening flags), checks it
# with lintian, and prints its path. A second run rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
umask 022

# Debian's own compiler and linker flags (stack protector, fortified
# functions, read-only relocations, bind now); no debug information, since
# the package's programs are stripped. CMake reads them on the first configure.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g \
  dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi

# The manual pages carry the date of the latest changelog entry, not the
# day of the build.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
export SOURCE_DATE_EPOCH

build=build-deb
# -O2 as Debian builds (GCC 12 at -O3 reports a false -Wrestrict inside std::string).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DKOLVA_WERROR=ON -DKOLVA_TESTS=OFF -DKOLVA_GUI=ON >/dev/null
cmake --build "$build" -j"${KOLVA_JOBS:-$(nproc)}"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
logged=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [ "$logged" != "$version" ]; then
  echo "packaging/changelog's latest entry is for $logged, but the project is at $version:" \
    "add an entry for $version at its top." >&2
  exit 1
fi

rm -f "$build"/kolva-prog_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kolva-prog_*.deb)
mkdir -p dist
rm -f dist/kolva-prog_*.deb
mv "$deb" dist/
deb="dist/$(basename "$deb")"

# lintian: no errors and no warnings. It also shows its notes (level I),
# which stand for these reasons:
#   binary-has-unneeded-section .comment: CPack strips with plain strip; the
#     section is the compiler's name, a few bytes.
#   hardening-no-fortify-functions: kolva-prog calls none of the C functions
#     that _FORTIFY_SOURCE guards; it is built with it all the same.
# lintian says that it should not run as root; CI runs as root.
status=0
report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || status=$?
grep -v '^running with root privileges is not recommended!$' <<<"$report" || true
if [ "$status" -ne 0 ]; then
  echo "lintian found errors or warnings in $deb (above)." >&2
  exit 1
fi
echo "packed $PWD/$deb"
