#!/usr/bin/env bash
# Without libkorvane-desktop.so beside it, the desktop face prints one line
# naming the module path and exits 1. Only `--mcp-stdio` as the very first
# argument selects the MCP face: near misses and a later position do not.
set -uo pipefail
exe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$exe" "$tmp/korvane"
for args in "" "--other" "--mcp-stdio-x" "-mcp-stdio" "--MCP-STDIO" "x --mcp-stdio"; do
  HOME="$tmp" "$tmp/korvane" $args >"$tmp/out" 2>"$tmp/err" </dev/null
  rc=$?
  [ "$rc" -eq 1 ] || { echo "FAIL: exit $rc for '$args'" >&2; exit 1; }
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || { echo "FAIL: stderr is not one line" >&2; cat "$tmp/err"; exit 1; }
  grep -qF "$tmp/libkorvane-desktop.so" "$tmp/err" || { echo "FAIL: module path not named" >&2; cat "$tmp/err"; exit 1; }
  [ ! -s "$tmp/out" ] || { echo "FAIL: stdout not empty" >&2; exit 1; }
done
echo ok
