"""Run directories of the shipped example for the branch checks: its found orbits (in constant
darkness, free; under its 12:12 schedule, entrained) and the reading of Branch.txt."""
import os
import shutil
import subprocess

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "entrained")
SEED_SETTINGS = ["solver=ode45", "relt=1e-9", "abst=1e-12", "maxStep=0.5", "refine=1"]


def lay(directory, dark, settings):
    """The example's inputs in `directory`; in darkness LD.txt is one dark row, no Temp.txt."""
    shutil.rmtree(directory, ignore_errors=True)
    shutil.copytree(EXAMPLE, directory)
    if dark:
        with open(os.path.join(directory, "LD.txt"), "w") as f:
            f.write("0 0\n")
        os.remove(os.path.join(directory, "Temp.txt"))
    with open(os.path.join(directory, "Settings.txt"), "w") as f:
        f.write("".join(line + "\n" for line in settings))


def found_orbit(kesmor, directory, dark):
    """A directory with the example's inputs and the orbit a search found from 24 h of a run:
    free in darkness (period=free), else entrained by 12:12."""
    lay(directory, dark, SEED_SETTINGS)
    subprocess.run([kesmor, "model", "24"], cwd=directory, check=True)
    seed = {f: open(os.path.join(directory, f)).read() for f in ("Time.txt", "Data.txt")}
    lay(directory, dark, ["solver=bvp4c", "NMax=1000"] + (["period=free"] if dark else []))
    for name, text in seed.items():
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)
    subprocess.run([kesmor, "model", "24"], cwd=directory, check=True)
    message = open(os.path.join(directory, "ReturnMsg.txt")).read()
    if message != "Limit cycle found successfully!":
        raise SystemExit(f"the search in {directory} found no orbit: {message}")
    orbit = {f: open(os.path.join(directory, f)).read() for f in ("Time.txt", "Data.txt")}
    lay(directory, dark, ["NMax=1000"])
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
