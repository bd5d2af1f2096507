#!/usr/bin/env bash
# Fails when a C++ source or header under src/, tests/, bench/ or fuzz/ differs from what
# clang-format makes of it with the project's .clang-format, and names each such file.
# Run by .ci/run; `clang-format -i FILE` mends a file it names.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

differ=()
while IFS= read -r -d '' file; do
  clang-format --style=file "$file" | cmp -s - "$file" || differ+=("$file")
done < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ ${#differ[@]} -gt 0 ]; then
  printf 'check-format: not as .clang-format lays it out: %s\n' "${differ[@]}" >&2
  echo "check-format: ${#differ[@]} file(s) differ ($(clang-format --version))" >&2
  exit 1
fi
echo "check-format: every file is as .clang-format lays it out"
