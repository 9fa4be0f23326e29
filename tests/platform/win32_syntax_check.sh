#!/usr/bin/env bash
# Checks every Windows source where no Windows compiler runs: clang against
# the 32-bit MinGW-w64 headers, with libc++ as the C++ library (its headers
# serve any target). Exits 77 (skipped) when clang, those headers or libc++
# are missing.
# Usage: win32_syntax_check.sh CLANGXX SOURCE_DIR
set -u
clang=$1
src=$2
target=(--target=i686-w64-mingw32 -stdlib=libc++)
if ! command -v "$clang" >/dev/null 2>&1; then
  echo "skipped: no clang++"
  exit 77
fi
if ! echo '#include <windows.h>' | "$clang" "${target[@]}" -x c++ -fsyntax-only - >/dev/null 2>&1; then
  echo "skipped: no Windows headers (Debian package mingw-w64-i686-dev)"
  exit 77
fi
if ! echo '#include <string>' | "$clang" "${target[@]}" -x c++ -fsyntax-only - >/dev/null 2>&1; then
  echo "skipped: no libc++ headers (Debian package libc++-dev)"
  exit 77
fi
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror "-I$src")
shopt -s nullglob
files=("$src"/platform/win32/*.cpp "$src"/relay/chat/win32/*.cpp "$src"/app/qt/win32/*.cpp)
failed=0
for file in "${files[@]}"; do
  "$clang" "${target[@]}" "${flags[@]}" "$file" || failed=1
done
[ "$failed" = 0 ] || exit 1
echo "${#files[@]} Windows sources are well-formed"
