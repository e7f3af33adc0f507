#!/usr/bin/env bash
# A one-node Slurm cluster on this machine (its own munge daemon and key, configuration, spool
# and ports, all in a scratch directory), a 40-point study through --engine slurm, and its
# merged results.csv compared with --engine local. Exit status 77 (skipped) without the Slurm
# and munge programs, or when not root (the node daemon starts jobs as their user).
# Usage: slurm_study.sh [KESMOR]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../..")
kesmor=$(realpath "${1:-${KESMOR:-$root/build/kesmor}}")
for program in slurmctld slurmd munged mungekey sbatch sinfo; do
  command -v "$program" >/dev/null || PATH=$PATH:/usr/sbin
  command -v "$program" >/dev/null || { echo "skipped: $program not found"; exit 77; }
done

[ "$(id -u)" = 0 ] || { echo "skipped: the node daemon needs root"; exit 77; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/kesmor-slurm-XXXXXX")
pids=()
stop() {
  status=$?
  if [ "$status" != 0 ] && [ "$status" != 77 ]; then tail -n 15 "$dir"/*.log; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap stop EXIT

# munge: a key of our own and a socket in the scratch directory.
mungekey --create --keyfile="$dir/munge.key"
chmod 400 "$dir/munge.key"
munged --foreground --force --key-file="$dir/munge.key" --socket="$dir/munge.socket" \
  --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" \
  >"$dir/munged.log" 2>&1 &
pids+=($!)

host=$(hostname -s)
# Two free ports: the controller's and the node daemon's.
read -r ctl_port node_port < <(python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')
mkdir -p "$dir/spool" "$dir/state"
cat > "$dir/slurm.conf" <<CONF
ClusterName=kesmor-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctl_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
SchedulerParameters=sched_interval=1
MpiDefault=none
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
MinJobAge=300
NodeName=$host NodeAddr=127.0.0.1 CPUs=6 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$dir/slurm.conf
for _ in $(seq 50); do [ -S "$dir/munge.socket" ] && break; sleep 0.1; done
slurmctld -D -i >"$dir/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D >"$dir/slurmd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  state=$(sinfo -h -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || { echo "the node did not come up (state: $state)"; exit 1; }

study=$(/usr/bin/python3 "$here/support.py" "$dir" 40)
# The study's directory holds what a shell would run or split and what Slurm would expand.
weird="$dir/x \$(touch PWNED) \`touch PWNED\` 'q\" %a\\b"$'\n'"line"
mkdir "$weird"
(cd "$dir" && "$root/scripts/kesmor-study" run "$study" --out "$weird/slurm" --engine slurm \
  --chunk 10 --jobs 4 --wait --kesmor "$kesmor")
"$root/scripts/kesmor-study" run "$study" --out "$dir/local" --jobs 4 \
  --kesmor "$kesmor" >/dev/null
if ! cmp "$weird/slurm/results.csv" "$dir/local/results.csv"; then
  diff "$weird/slurm/results.csv" "$dir/local/results.csv" | head -n 20
  exit 1
fi
logs=("$weird"/slurm/slurm/task-*.out)
[ "${#logs[@]}" = 4 ] || { echo "not four array tasks"; exit 1; }
[ ! -e "$weird/slurm/parts" ] || { echo "the collect job left the chunk files"; exit 1; }
[ -z "$(find "$dir" -name 'PWNED*')" ] || { echo "a path of the study ran a command"; exit 1; }
echo "slurm and local give the same $(($(wc -l < "$dir/local/results.csv") - 1)) rows"
