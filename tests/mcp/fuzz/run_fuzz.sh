#!/usr/bin/env bash
# Runs the MCP fuzzer from the committed seeds: run_fuzz.sh FUZZER RUNS [CORPUS]
# A bounded number of inputs for ctest; scripts/fuzz-mcp passes a larger
# count and a corpus folder that is kept between runs.
set -euo pipefail
fuzzer=$1
runs=$2
here=$(cd "$(dirname "$0")" && pwd)
corpus=${3:-}
cleanup=
if [ -z "$corpus" ]; then
  corpus=$(mktemp -d)
  cleanup=$corpus
fi
mkdir -p "$corpus"
trap '[ -n "$cleanup" ] && rm -rf "$cleanup"' EXIT
extra=()
if [ "$runs" -gt 0 ]; then extra+=(-runs="$runs" -seed=1); fi
"$fuzzer" -dict="$here/mcp.dict" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 "${extra[@]}" "${@:4}" "$corpus" "$here/seeds"
