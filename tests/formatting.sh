#!/bin/sh
# Fails, naming the files, where the C++ sources differ from what .clang-format makes of them.
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
command -v clang-format >/dev/null || { echo "clang-format not installed"; exit 77; }
if [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
    files=$(git ls-files '*.cpp' '*.hpp')
else
    files=$(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print)
fi
# shellcheck disable=SC2086
unformatted=$(clang-format --dry-run $files 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: .*/\1/p' | sort -u)
[ -z "$unformatted" ] && exit 0
echo "not as .clang-format lays them out (run clang-format -i on them):"
echo "$unformatted"
exit 1
