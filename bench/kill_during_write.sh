#!/usr/bin/env bash
# Kills a run of the shipped example that writes about 100,000 rows at random moments (SIGKILL)
# and checks what each kill leaves: every result file present must be complete, all of them
# with the same number of whole lines. Prints, per kill, the moment and what was there.
# Usage: bench/kill_during_write.sh KESMOR [KILLS]
set -euo pipefail
bin=$(realpath "$1"); kills=${2:-20}
example=$(dirname "$(realpath "$0")")/../examples/entrained
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kesmor-kill-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tmax=4400  # with refine=4: about 104,000 rows

prepare() { rm -rf "$scratch/run"; mkdir "$scratch/run"; cp "$example"/* "$scratch/run"/
            sed -i 's/^refine=.*/refine=4/' "$scratch/run/Settings.txt"; }

# The length of an undisturbed run, so that the kills spread over all of it and a little past.
prepare
start=$(date +%s%N); (cd "$scratch/run" && "$bin" model $tmax); end=$(date +%s%N)
whole_ms=$(( (end - start) / 1000000 ))
rows=$(wc -l < "$scratch/run/Time.txt")
echo "undisturbed run: $whole_ms ms, $rows rows"

bad=0; in_writing=0
for k in $(seq "$kills"); do
    prepare
    delay_ms=$(( RANDOM % (whole_ms * 11 / 10 + 1) ))
    (cd "$scratch/run" && exec "$bin" model $tmax) & pid=$!
    sleep "$(awk -v m="$delay_ms" 'BEGIN { printf "%.3f", m / 1000 }')"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    counts=(); present=()
    for f in Time.txt Data.txt LD.txt Temp.txt; do
        [ -e "$scratch/run/$f" ] || continue
        # Whole lines only: the file ends with a line end.
        if [ -s "$scratch/run/$f" ] && [ "$(tail -c 1 "$scratch/run/$f" | od -An -c | tr -d ' ')" != '\n' ]; then
            echo "  kill $k: $f ends mid-line"; bad=1
        fi
        counts+=("$(wc -l < "$scratch/run/$f")"); present+=("$f")
    done
    if [ ${#present[@]} -gt 0 ] && [ ${#present[@]} -lt 4 ]; then in_writing=$((in_writing + 1)); fi
    distinct=$(printf '%s\n' "${counts[@]:-}" | sort -u | grep -c . || true)
    if [ "$distinct" -gt 1 ]; then echo "  kill $k: line counts differ: ${counts[*]}"; bad=1; fi
    echo "kill $k at $delay_ms ms: ${present[*]:-no result file} (${counts[*]:-})"
done
echo "$kills kills, $in_writing during the writing of the result files; $([ $bad = 0 ] && echo "every result file present complete" || echo "INCOMPLETE FILES")"
exit $bad
