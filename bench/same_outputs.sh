#!/usr/bin/env bash
# Runs a fixed set of runs of the shipped example with two kesmor binaries and reports, per run,
# whether everything the runs leave (every file, ReturnMsg.txt, the exit status) is byte-identical.
# Usage: bench/same_outputs.sh OLD_KESMOR NEW_KESMOR
set -euo pipefail
old=$(realpath "$1"); new=$(realpath "$2")
example=$(dirname "$(realpath "$0")")/../examples/entrained
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kesmor-same-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# inputs DIR SOLVER [SETTING...]: the example's inputs with another solver and more settings.
inputs() {
    local dir=$1 solver=$2; shift 2
    mkdir -p "$dir"; cp "$example"/* "$dir"/
    sed -i "s/^solver=.*/solver=$solver/" "$dir/Settings.txt"
    for line in "$@"; do echo "$line" >> "$dir/Settings.txt"; done
}

# compare NAME TMAX SETUP: SETUP DIR prepares a directory; both binaries run in a copy each.
differ=0
compare() {
    local name=$1 tmax=$2 setup=$3
    for which in old new; do
        local dir=$scratch/$name/$which bin=$old
        [ "$which" = new ] && bin=$new
        "$setup" "$dir"
        (cd "$dir" && { "$bin" model "$tmax" && echo "exit 0" || echo "exit $?"; } > status.txt)
    done
    if diff -r "$scratch/$name/old" "$scratch/$name/new" >/dev/null; then
        echo "same       $name"
    else
        echo "DIFFERENT  $name"; differ=1
    fi
}

for solver in ode45 ode23 ode113 ode23s ode23t ode23tb ode15s; do
    eval "plain_$solver() { inputs \"\$1\" $solver; }"
    compare "$solver" 240 "plain_$solver"
    # Windows of two parameters, state jumps that cut the run into spans, four points a step.
    eval "perturbed_$solver() {
        inputs \"\$1\" $solver; sed -i 's/^refine=.*/refine=4/' \"\$1/Settings.txt\"
        printf '44 30 50 2 f\n7 60 40 0.5 a\n' > \"\$1/model.pmpt\"
        printf '4 48 1.5 f\n2 100 0 a\n' > \"\$1/model.stpt\"
        echo 'pass-through text' > \"\$1/Vern.txt\"; }"
    compare "perturbed_$solver" 150 "perturbed_$solver"
done

# Many records: 1000 overlapping windows (open-ended ones among them) and 2000 state jumps, so
# that the look-ups of the records in force are compared where they matter.
many_records() {
    inputs "$1" "$2"; sed -i 's/^refine=.*/refine=3/' "$1/Settings.txt"
    awk 'BEGIN { srand(3); for (k = 0; k < 1000; k++) { on = 48 * rand()
         printf "%d %.6f %.6f %.4f %s\n", 40 + k % 5, on, on + 5 * rand() - 1, (k % 3 ? 0.98 + 0.04 * rand() : 0.001), (k % 3 ? "f" : "x") } }' > "$1/model.pmpt"
    awk 'BEGIN { srand(5); for (k = 0; k < 2000; k++)
         printf "%d %.4f %.3f %s\n", 1 + k % 19, 48 * k / 2000, 0.95 + 0.1 * rand(), (k % 2 ? "f" : "x") }' > "$1/model.stpt"
}
for solver in ode45 ode15s; do
    eval "many_$solver() { many_records \"\$1\" $solver; }"
    compare "many_records_$solver" 48 "many_$solver"
done

# The limit-cycle search, seeded by the Time.txt and Data.txt of a 24 h forward run.
search() {
    inputs "$1" ode45; (cd "$1" && "$old" model 24)
    cp "$example"/{Settings.txt,Params.txt,States.txt,LD.txt,Temp.txt} "$1"/
    sed -i "s/^solver=.*/solver=bvp4c/" "$1/Settings.txt"; echo NMax=1000 >> "$1/Settings.txt"
}
compare search 24 search
for which in old new; do echo "  search, $which: $(cat "$scratch/search/$which/ReturnMsg.txt")"; done
exit $differ
