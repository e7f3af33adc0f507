#!/usr/bin/env bash
# Wall time of runs of the shipped example with many parameter windows, many state
# perturbations, or a long Params.txt, each against its own baseline measured in the same run
# (interleaved, best of REPEAT), for one or two kesmor binaries.
# Usage: bench/forcing_scaling.sh KESMOR [OTHER_KESMOR]
# Windows and jumps multiply by 1, so every run integrates the example's orbit itself.
set -euo pipefail
bins=(); for b in "$@"; do bins+=("$(realpath "$b")"); done
example=$(dirname "$(realpath "$0")")/../examples/entrained
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kesmor-scaling-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
REPEAT=${REPEAT:-3}

# Generators: N records inside [0, 48), N opened one by one before the run and in force all
# through it, or N records past 1000 h (never in force in the run).
windows_inside() { awk -v n="$1" 'BEGIN { for (k = 0; k < n; k++) { on = 48 * k / n; printf "86 %.9f %.9f 1 f\n", on, on + 24 / n } }'; }
windows_open() { awk -v n="$1" 'BEGIN { for (k = 0; k < n; k++) printf "86 %d 1000000000 1 f\n", -k }'; }
windows_outside() { awk -v n="$1" 'BEGIN { for (k = 0; k < n; k++) printf "86 %d %d 1 f\n", 1000 + k, 1001 + k }'; }
jumps_inside() { awk -v n="$1" 'BEGIN { for (k = 1; k <= n; k++) printf "1 %.9f 1 f\n", 48 * k / (n + 1) }'; }
extra_params() { cat "$example/Params.txt"; awk -v n="$1" 'BEGIN { for (k = 0; k < n; k++) print 0.5 }'; }

# prepare NAME KIND N: a directory template for one case (KIND: plain, windows_inside, ...).
prepare() {
    local dir=$scratch/template/$1; mkdir -p "$dir"; cp "$example"/* "$dir"/
    sed -i 's/^maxStep=.*/maxStep=1/' "$dir/Settings.txt"
    case $2 in
        windows_*) "$2" "$3" > "$dir/model.pmpt" ;;
        jumps_inside) "$2" "$3" > "$dir/model.stpt" ;;
        extra_params) "$2" "$3" > "$dir/Params.txt" ;;
    esac
}

# seconds BIN NAME TMAX: the best wall time of REPEAT runs in fresh copies of the template.
seconds() {
    local best=
    for _ in $(seq "$REPEAT"); do
        rm -rf "$scratch/run"; cp -r "$scratch/template/$2" "$scratch/run"
        local start end; start=$(date +%s.%N)
        (cd "$scratch/run" && "$1" model "$3" >/dev/null 2>&1 || true)
        end=$(date +%s.%N)
        best=$(echo "$start $end ${best:-1e9}" | awk '{ d = $2 - $1; print (d < $3 ? d : $3) }')
    done
    echo "$best"
}

# ratio LABEL TMAX CASE BASE: CASE's time over BASE's, per binary, the two measured in turn.
ratio() {
    local line; line=$(printf '%-44s' "$1")
    for bin in "${bins[@]}"; do
        local a b; a=$(seconds "$bin" "$3" "$2"); b=$(seconds "$bin" "$4" "$2")
        line+=$(echo "$a $b" | awk '{ printf "  %8.3f s / %8.3f s = %6.2f", $1, $2, $1 / $2 }')
    done
    echo "$line"
}

# beyond LABEL TMAX CASE READ BASE: (CASE - READ) / BASE, where READ is CASE ending at its first
# evaluation (no LD.txt), or before it (a refused tolerance), after reading everything: what the
# records cost beyond their reading.
beyond() {
    local line; line=$(printf '%-44s' "$1")
    for bin in "${bins[@]}"; do
        local a r b; a=$(seconds "$bin" "$3" "$2"); r=$(seconds "$bin" "$4" "$2"); b=$(seconds "$bin" "$5" "$2")
        line+=$(echo "$a $r $b" | awk '{ printf "  (%7.3f - %7.3f) / %7.3f s = %6.2f", $1, $2, $3, ($1 - $2) / $3 }')
    done
    echo "$line"
}

prepare plain plain 0
prepare win4 windows_inside 10000;  prepare win5 windows_inside 100000
prepare open6 windows_open 1000000; prepare open6read windows_open 1000000
prepare out6 windows_outside 1000000; prepare out6read windows_outside 1000000
prepare jump4 jumps_inside 10000;   prepare jump5 jumps_inside 100000
prepare par6 extra_params 1000000;  prepare par6read extra_params 1000000
rm "$scratch/template/out6read/LD.txt" "$scratch/template/par6read/LD.txt"
# The windows' first look-up comes before the light's check: this one ends before any evaluation.
sed -i 's/^relt=.*/relt=-1/' "$scratch/template/open6read/Settings.txt"

echo "case, per binary: ${bins[*]}"
ratio "1e5 windows inside 48 h / 1e4 (<= 15)" 48 win5 win4
ratio "1e5 state jumps in 48 h / 1e4 (<= 15)" 48 jump5 jump4
beyond "1e6 windows in force all through 48 h, beyond reading" 48 open6 open6read plain
beyond "1e6 windows after a 480 h run, beyond reading" 480 out6 out6read plain
beyond "1e6 more Params.txt numbers, beyond reading (<= 2)" 240 par6 par6read plain
