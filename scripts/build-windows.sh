#!/usr/bin/env bash
# Cross-builds dumpwell.exe for 64-bit Windows into build-windows/ with Debian's
# MinGW-w64 toolchain, and makes the release folder build-windows/dumpwell-windows/.
# Installs what it needs (Debian, as root) and cross-builds OpenSSL from its
# Debian source package once (later runs reuse it), and libdeflate too; GoogleTest is built from
# Debian's sources with the tests, and the date library's headers serve as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
deps=$out/deps          # cross-built libraries and headers
sources=$out/deps-src   # their unpacked Debian source packages
jobs=$(nproc)
triplet=x86_64-w64-mingw32

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev cmake make perl
  ccache libhowardhinnant-date-dev googletest tzdata xz-utils)
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
install_missing_packages "${packages[@]}"
# The posix flavour of the compiler (std::thread, std::mutex) is the one used.
CXX_CROSS=$(command -v $triplet-g++-posix)
CC_CROSS=$(command -v $triplet-gcc-posix)

# Debian source packages come from a deb-src entry of their own.
source_list=/etc/apt/sources.list.d/dumpwell-deb-src.sources
fetch_source() {  # package name; unpacks the newest source version that downloads
  local package=$1
  if [ ! -f "$source_list" ]; then
    cat > "$source_list" <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
    apt-get update
  fi
  mkdir -p "$sources" && cd "$sources"
  local v
  for v in "" $(apt-cache showsrc "$package" | sed -n 's/^Version: //p'); do
    if apt-get source --download-only "$package${v:+=$v}" >/dev/null 2>&1; then
      local dsc
      dsc=$(ls -t "$package"_*.dsc | head -1)
      dpkg-source --no-check -x "$dsc" >/dev/null
      cd "$root"
      return 0
    fi
  done
  echo "build-windows: cannot download the Debian source of $package" >&2
  exit 1
}

# OpenSSL: TLS, the login's hashes and ciphers, PKCS#12 wallets - the same code as on Linux.
if [ ! -f "$deps/lib64/libssl.a" ] && [ ! -f "$deps/lib/libssl.a" ]; then
  ls -d "$sources"/openssl-*/ >/dev/null 2>&1 || fetch_source openssl
  dir=$(ls -d "$sources"/openssl-*/ | head -1)
  (cd "$dir" &&
    ./Configure mingw64 no-shared no-tests no-module \
      --cross-compile-prefix=$triplet- --prefix="$deps" --openssldir="$deps/ssl" \
      --libdir=lib >/dev/null &&
    make -j "$jobs" build_libs >/dev/null &&
    make install_dev >/dev/null)
fi

# libdeflate: the zip's Deflate blocks, as on Linux (a static library of its own
# Makefile, which names it libdeflatestatic.lib for MinGW).
if [ ! -f "$deps/lib/libdeflate.a" ]; then
  ls -d "$sources"/libdeflate-*/ >/dev/null 2>&1 || fetch_source libdeflate
  dir=$(ls -d "$sources"/libdeflate-*/ | head -1)
  (cd "$dir" &&
    make -j "$jobs" CC="$CC_CROSS" AR=$triplet-ar libdeflatestatic.lib >/dev/null &&
    mkdir -p "$deps/lib" "$deps/include" &&
    cp libdeflate.h "$deps/include/" &&
    cp libdeflatestatic.lib "$deps/lib/libdeflate.a")
fi

# The date library's calendar part is header-only: Debian's headers serve as they are.
mkdir -p "$deps/include/date"
cp -u /usr/include/date/date.h "$deps/include/date/"

# Time zone data: Debian's compiled zoneinfo, links listed in a file of their own
# (a Windows folder has no symbolic links). right/ (leap seconds) is left out.
zoneinfo=$out/zoneinfo
if [ ! -f "$zoneinfo/links" ] || [ /usr/share/zoneinfo/tzdata.zi -nt "$zoneinfo/links" ]; then
  rm -rf "$zoneinfo" && mkdir -p "$zoneinfo"
  (cd /usr/share/zoneinfo &&
    find . -path ./right -prune -o -type f -print | sed 's|^\./||' | while read -r f; do
      mkdir -p "$zoneinfo/$(dirname "$f")" && cp "$f" "$zoneinfo/$f"
    done
    find . -path ./right -prune -o -type l -print | sed 's|^\./||' | sort | while read -r f; do
      target=$(realpath --relative-to=/usr/share/zoneinfo "$(readlink -f "$f")")
      echo "$f $target"
    done) > "$zoneinfo/links.tmp"
  mv "$zoneinfo/links.tmp" "$zoneinfo/links"
fi

cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DDUMPWELL_WINDOWS_DEPS="$deps" \
  -DOPENSSL_ROOT_DIR="$deps" -DOPENSSL_USE_STATIC_LIBS=TRUE >/dev/null
cmake --build "$out" -j "$jobs"

# The release folder (and its zip): the program, its zone data, a README and a sample task file.
release=$out/dumpwell-windows
rm -rf "$release" && mkdir -p "$release"
cp "$out/dumpwell.exe" "$release/"
x86_64-w64-mingw32-strip "$release/dumpwell.exe"
cp -r "$zoneinfo" "$release/zoneinfo"
cp docs/README-windows.txt "$release/README-windows.txt"
cp demo/windows/tasks.txt "$release/tasks.txt"
cp demo/windows/query.sql "$release/query.sql"
(cd "$out" && rm -f dumpwell-windows.zip && python3 -m zipfile -c dumpwell-windows.zip dumpwell-windows)
echo "build-windows: $out/dumpwell.exe and $release"
