#!/bin/sh
# Fails, naming file and line, where a folder includes a header of a folder above it.
# The house is layered top to bottom:
#   app -> run -> integration -> model, sampling -> forcing -> core
# and solvers/ is a library of its own that includes nothing of the project.
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

# The folders each folder may include (itself first).
allowed() {
    case $1 in
        core)        echo "core" ;;
        forcing)     echo "forcing core" ;;
        model)       echo "model forcing core" ;;
        sampling)    echo "sampling forcing core" ;;
        integration) echo "integration model sampling forcing core solvers" ;;
        run)         echo "run integration model sampling forcing core solvers" ;;
        app)         echo "app run integration model sampling forcing core solvers" ;;
        solvers)     echo "solvers" ;;
    esac
}

status=0
for dir in core forcing model sampling integration run app solvers; do
    [ -d "$dir" ] || continue
    ok=$(allowed "$dir")
    # Every quoted include that names a folder of the project: file:line:folder.
    found=$(grep -rn --include='*.hpp' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$dir" |
        sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_]+)\/.*/\1:\2:\3/')
    for hit in $found; do
        target=${hit##*:}
        where=${hit%:*}
        case " $ok " in
            *" $target "*) ;;
            *) echo "$where: $dir/ includes $target/, which is not below it (allowed: $ok)"
               status=1 ;;
        esac
    done
done
exit $status
