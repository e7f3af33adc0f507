"""Run directories of the shipped example for the branch checks: its found orbits (in constant
darkness, free; under its 12:12 schedule, entrained) and the reading of Branch.txt."""
import os
import subprocess

# The example's inputs laid out in a directory (settings lines; in darkness LD.txt one dark row
# and no Temp.txt), as the search benchmark lays them.
from search_process import lay

SEED_SETTINGS = ["solver=ode45", "relt=1e-9", "abst=1e-12", "maxStep=0.5", "refine=1"]


def found_orbit(kesmor, directory, dark):
    """A directory with the example's inputs and the orbit a search found from 24 h of a run:
    free in darkness (period=free), else entrained by 12:12."""
    lay(directory, SEED_SETTINGS, dark)
    subprocess.run([kesmor, "model", "24"], cwd=directory, check=True)
    seed = {f: open(os.path.join(directory, f)).read() for f in ("Time.txt", "Data.txt")}
    lay(directory, ["solver=bvp4c", "NMax=1000"] + (["period=free"] if dark else []), dark)
    for name, text in seed.items():
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)
    subprocess.run([kesmor, "model", "24"], cwd=directory, check=True)
    message = open(os.path.join(directory, "ReturnMsg.txt")).read()
    if message != "Limit cycle found successfully!":
        raise SystemExit(f"the search in {directory} found no orbit: {message}")
    orbit = {f: open(os.path.join(directory, f)).read() for f in ("Time.txt", "Data.txt")}
    lay(directory, ["NMax=1000"], dark)
    for name, text in orbit.items():
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)


def read_branch(path):
    """Branch.txt as a list of dicts, numbers as floats (period None where it is "-")."""
    lines = open(path).read().splitlines()
    names = lines[0].split("\t")
    rows = []
    for line in lines[1:]:
        row = dict(zip(names, line.split("\t")))
        for key, value in row.items():
            if key != "label":
                row[key] = None if value == "-" else float(value)
        rows.append(row)
    return rows
