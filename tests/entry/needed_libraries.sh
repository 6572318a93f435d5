#!/usr/bin/env bash
# korvane's needed shared libraries must not pull in the desktop stack or TLS.
set -euo pipefail
exe=$1
needed=$(readelf -d "$exe" | awk '/NEEDED/ {print $NF}' | tr -d '[]')
echo "NEEDED: $needed"
all=$(ldd "$exe")
echo "$all"
if echo "$needed $all" | grep -E -i 'gtk|webkit|libsecret|libcurl|libssl|libcrypto|libglib|libsoup'; then
  echo "FAIL: korvane links a library of the desktop face" >&2
  exit 1
fi
echo "$needed" | grep -q sqlite3 || { echo "FAIL: korvane does not link SQLite" >&2; exit 1; }
# Beyond SQLite only the C and C++ runtimes (the JSON library is header-only).
for lib in $needed; do
  case "$lib" in
    libsqlite3.so.*|libstdc++.so.*|libgcc_s.so.*|libc.so.*|libm.so.*|ld-linux*) ;;
    *) echo "FAIL: korvane needs $lib" >&2; exit 1 ;;
  esac
done
echo ok
