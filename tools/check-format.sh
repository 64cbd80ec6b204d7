#!/usr/bin/env bash
# Checks that every C++ file of the repository is laid out as .clang-format says (Debian 12's
# clang-format, version 14). Changes nothing: names each file and line that differs and fails
# when any does. To fix a file: clang-format -i FILE.
#   tools/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "check-format: no $format (tools/setup.sh --tests installs it)" >&2; exit 2; }
if ! git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 -r -n 50 -P "$(nproc)" "$format" --dry-run -Werror; then
  echo "check-format: the files above differ from .clang-format's layout (clang-format -i FILE fixes one)" >&2
  exit 1
fi
echo "check-format: every C++ file is formatted" >&2
