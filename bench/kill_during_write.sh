#!/usr/bin/env bash
# Ends runs of the shipped example that write about 600,000 rows at random moments, all in one
# working directory over the complete results of the run before: first KILLS times by SIGKILL,
# then SIGNALS times by SIGTERM, SIGINT and SIGHUP in turn. Checks what each end leaves: every
# result file present must be whole (old or new, ending with its line end); a Time.txt and a
# Data.txt of different runs (the runs alternate between two lengths) count as a mixed set,
# once, at the end that left it. Counts the hidden temporary files left after each end (SIGKILL
# cannot be handled: the next run clears them; the other signals must leave none) and after a
# last undisturbed run.
# Usage: bench/kill_during_write.sh KESMOR [KILLS] [SIGNALS]
set -euo pipefail
bin=$(realpath "$1"); kills=${2:-50}; signals=${3:-30}
example=$(dirname "$(realpath "$0")")/../examples/entrained
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kesmor-kill-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
run=$scratch/run
tmax=240  # with refine=440: about 603,000 rows, 110 MB of results; every other run 4 h less

inputs() { cp "$example"/* "$run"/; sed -i 's/^refine=.*/refine=440/' "$run/Settings.txt"; }
hidden() { find "$run" -maxdepth 1 -name '.*' -type f | wc -l; }
hidden_mb() { find "$run" -maxdepth 1 -name '.*' -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f", s / 1e6 }'; }

mkdir "$run"
# The length of an undisturbed run, so that the ends spread over all of it and a little past;
# it leaves the first old set.
start=$(date +%s%N); inputs; (cd "$run" && "$bin" model $tmax); end=$(date +%s%N)
whole_ms=$(( (end - start) / 1000000 ))
echo "undisturbed run: $whole_ms ms, $(wc -l < "$run/Time.txt") rows"

cut=0; mixed=0; previous=
# end_run SIGNAL K: one run ended by SIGNAL at a random moment; prints what it left.
end_run() {
    local signal=$1 k=$2 delay_ms pid counts=() present=()
    inputs
    delay_ms=$(( RANDOM % (whole_ms * 11 / 10 + 1) ))
    (cd "$run" && exec "$bin" model $((tmax - 4 * (k % 2)))) & pid=$!
    sleep "$(awk -v m="$delay_ms" 'BEGIN { printf "%.3f", m / 1000 }')"
    kill -"$signal" "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for f in Time.txt Data.txt; do
        [ -e "$run/$f" ] || continue
        if [ -s "$run/$f" ] && [ "$(tail -c 1 "$run/$f" | od -An -c | tr -d ' ')" != '\n' ]; then
            echo "  $signal $k: $f ends mid-line"; cut=$((cut + 1))
        fi
        counts+=("$(wc -l < "$run/$f")"); present+=("$f")
    done
    # A mixed set counts once, at the end that made it, not again at the ends that left it so.
    if [ "$(printf '%s\n' "${counts[@]:-}" | sort -u | grep -c .)" -gt 1 ] && [ "${counts[*]}" != "$previous" ]; then
        mixed=$((mixed + 1))
    fi
    previous="${counts[*]:-}"
    echo "$signal $k at $delay_ms ms: ${present[*]:-no result file} (${counts[*]:-}), hidden files: $(hidden)"
}

for k in $(seq "$kills"); do end_run KILL "$k"; done
echo "after $kills kills: $(hidden) hidden files ($(hidden_mb) MB); $mixed mixed sets"
inputs; (cd "$run" && "$bin" model $tmax)
after_kills=$(hidden)
echo "after the next run: $after_kills hidden files"
mixed=0; signal_hidden=0
names=(TERM INT HUP)
for k in $(seq "$signals"); do
    end_run "${names[$(( (k - 1) % 3 ))]}" "$k"
    [ "$(hidden)" = 0 ] || signal_hidden=$((signal_hidden + 1))
done
echo "after $signals signals TERM/INT/HUP: $(hidden) hidden files; $signal_hidden ends left any; $mixed mixed sets"
inputs; (cd "$run" && "$bin" model $tmax)
echo "after the next run: $(hidden) hidden files"
echo "$([ $cut = 0 ] && echo "every result file present whole" || echo "$cut CUT FILES")"
[ $cut = 0 ] && [ "$after_kills" = 0 ] && [ "$signal_hidden" = 0 ] && [ "$(hidden)" = 0 ]
