#!/usr/bin/env bash
# clang-tidy (bugprone, performance, modernize; see .clang-tidy) and cppcheck over the
# project's own code; fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# Generated headers (the embedded staff page, the version) must exist to be parsed.
cmake --build build -j"$(nproc)"
run-clang-tidy -p build -quiet -j"$(nproc)" "$PWD/(src|service|fuzz)/" >build/clang-tidy.log 2>&1 || {
  grep -E "(warning|error):" build/clang-tidy.log | sort -u
  echo "clang-tidy: findings above"
  exit 1
}
echo "clang-tidy: clean"
cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --quiet --error-exitcode=1 \
  -I src -I service/src src service/src fuzz
echo "cppcheck: clean"
