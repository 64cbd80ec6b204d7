#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the .cpp files that differ from BASE,
# committed or not, with the release build's compile commands; any finding fails the script.
# BASE defaults to the parent of the last commit, so a clean checkout checks the last
# commit's files. Needs build/release configured (tools/test.sh does it).
#   tools/tidy.sh [BASE]
#
# clang-tidy 16, not Debian's default 14: 14 cannot parse GCC 12's std::expected and
# std::source_location. The flags added to the compile commands let clang read GCC 12's
# C++23 library, as the fuzz build does. The build compiles most files in unity batches
# (cmake/Rhombel.cmake), whose commands name the batch: each file of a batch is checked
# alone, with its batch's command.
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=${CLANG_TIDY:-clang-tidy-16}
db=build/release/compile_commands.json
command -v "$tidy" >/dev/null || { echo "tidy: no $tidy (tools/setup.sh --tests installs it)" >&2; exit 2; }
[ -f "$db" ] || { echo "tidy: no $db: configure the release preset first" >&2; exit 2; }
if [ $# -gt 0 ]; then
  base=$1
elif git rev-parse -q --verify HEAD~1 >/dev/null; then
  base=$(git merge-base HEAD~1 HEAD)
else
  base=$(git hash-object -t tree /dev/null)  # the only commit: all its files
fi

# Each file's own command: a unity batch's command for each file the batch includes.
dbdir=$(mktemp -d)
trap 'rm -rf "$dbdir"' EXIT
python3 - "$db" "$dbdir/compile_commands.json" <<'PY'
import json, os, re, sys
entries = []
for e in json.load(open(sys.argv[1])):
    batch = os.path.normpath(os.path.join(e["directory"], e["file"]))
    included = []
    if re.search(r"/Unity/unity_[^/]+_cxx\.cxx$", batch):
        with open(batch) as f:
            included = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
    for source in included or [batch]:
        entry = dict(e, file=source)
        if "command" in entry:
            entry["command"] = entry["command"].replace(batch, source)
        if "arguments" in entry:
            entry["arguments"] = [source if a == batch else a for a in entry["arguments"]]
        entries.append(entry)
json.dump(entries, open(sys.argv[2], "w"), indent=1)
PY

# The changed files the release build compiles (the fuzz targets, for one, it does not).
mapfile -t files < <(comm -12 \
  <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' | sort -u) \
  <(python3 -c 'import json, os, sys
root = os.getcwd() + "/"
for e in json.load(open(sys.argv[1])):
    f = os.path.normpath(os.path.join(e["directory"], e["file"]))
    if f.startswith(root): print(f[len(root):])' "$dbdir/compile_commands.json" | sort -u))
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no compiled .cpp file changed since $(git rev-parse --short "$base")" >&2
  exit 0
fi
echo "tidy: ${#files[@]} files changed since $(git rev-parse --short "$base")" >&2
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "${TIDY_JOBS:-$(nproc)}" "$tidy" -p "$dbdir" --quiet \
  --warnings-as-errors='bugprone-*,performance-*' --extra-arg=-std=c++2b --extra-arg=-D__cpp_concepts=202002L \
  --extra-arg=-Wno-macro-redefined --extra-arg=-Wno-unknown-warning-option \
  || { echo "tidy: findings above (a false alarm: NOLINT(check-name) on its line, with the reason)" >&2; exit 1; }
echo "tidy: no findings" >&2
