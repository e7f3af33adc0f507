#!/usr/bin/env bash
# Runs the shipped example in a fresh scratch directory (a run deletes its inputs) and says what
# it wrote.
set -euo pipefail
kesmor=$(realpath "$1")
scripts=$(dirname "$(realpath "$0")")  # before the cd below: $0 may be relative
example=$scripts/../examples/entrained
dir=$(mktemp -d "${TMPDIR:-/tmp}/kesmor-demo-XXXXXX")
cp "$example"/* "$dir"/
cd "$dir"
echo "Running: kesmor model 240   (in $dir, settings: $(tr '\n' ' ' < Settings.txt))"
status=0
"$kesmor" model 240 || status=$?
if [ -f ReturnMsg.txt ]; then
  echo "ReturnMsg.txt: $(cat ReturnMsg.txt)"
fi
printf '%-15s %8s %8s\n' file rows columns
for f in Time.txt Data.txt LD.txt Temp.txt Vern.txt ParamVals.txt; do
  [ -f "$f" ] || continue
  rows=$(wc -l < "$f")
  cols=$(head -n 1 "$f" | awk -F'\t' '{n = NF; if ($NF == "") n--; print n}')
  printf '%-15s %8s %8s\n' "$f" "$rows" "$cols"
done
echo "Last row of Data.txt (y(1) .. y(19) at t = $(tail -n 1 Time.txt) h):"
tail -n 1 Data.txt | tr '\t' ' '
echo
echo "The files are in $dir"
printf "Draw them (timeseries.png in that directory): %q --dir %q\n" "$scripts/kesmor-plot" "$dir"
exit $status
