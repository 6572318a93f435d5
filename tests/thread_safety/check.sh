#!/usr/bin/env bash
# check.sh CLANGXX SRC_DIR INCLUDE_DIRS_FILE DEFINITIONS_FILE
#
# Runs clang's thread-safety analysis (-fsyntax-only, thread-safety
# diagnostics as errors) over every .cpp under SRC_DIR, several files at a
# time. SRC_DIR is the one user include folder; the folders listed in
# INCLUDE_DIRS_FILE (one a line) are system folders, except clang's own
# defaults, which keep their place. Fails when any file has a finding or
# does not parse, and prints that file's diagnostics.
set -euo pipefail

clang=$1
src=$(cd "$2" && pwd)
mapfile -t include_dirs <"$3"
mapfile -t definitions <"$4"

# clang's built-in search list: passing one of these again would reorder it
# and break the standard library's #include_next.
mapfile -t builtin < <("$clang" -x c++ -E -v - </dev/null 2>&1 >/dev/null |
  sed -n '/^#include <...> search starts here:/,/^End of search list./p' | sed -n 's/^ //p')

flags=(-std=c++20 -fsyntax-only -Wthread-safety -Werror=thread-safety "-I$src")
for d in "${definitions[@]}"; do
  [ -n "$d" ] && flags+=("-D$d")
done
for dir in "${include_dirs[@]}"; do
  [ -n "$dir" ] && [ "$dir" != "$src" ] || continue
  for b in "${builtin[@]}"; do
    [ "$(realpath -m "$b")" = "$(realpath -m "$dir")" ] && continue 2
  done
  flags+=(-isystem "$dir")
done

mapfile -d '' files < <(find "$src" -name '*.cpp' -print0 | sort -z)
if [ "${#files[@]}" -eq 0 ]; then
  echo "check.sh: no .cpp files under $src"
  exit 1
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
jobs=$(nproc)
for i in "${!files[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  ("$clang" "${flags[@]}" "${files[$i]}" >"$out/$i.log" 2>&1 || touch "$out/$i.failed") &
done
wait

failed=0
for i in "${!files[@]}"; do
  if [ -e "$out/$i.failed" ]; then
    failed=$((failed + 1))
    echo "FAILED ${files[$i]#"$src"/}"
  fi
  [ -s "$out/$i.log" ] && cat "$out/$i.log"
done
echo "checked ${#files[@]} files under $src: $failed failed"
[ "$failed" -eq 0 ]
