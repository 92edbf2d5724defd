#!/usr/bin/env python3
"""The branch-and-cut search beside Cbc on the public MIPLIB models, in one run.

For every model of ../shared/data/miplib it solves the model with

  * pelmorix:      `pelmorix solve MODEL` with the command line's defaults
                   (method "auto") and the time limit,
  * pelmorix+:     the same with `--cuts --primal-heuristic all`,
  * Cbc:           `cbc MODEL sec LIMIT solve` (Debian's coinor-cbc),

and prints one row per model and run: status, objective and its relative
difference to the reference objective of references.csv, best bound, gap,
nodes and seconds. A last block checks our rows: every "OPTIMAL" objective
within the relative gap it reports of the reference, every best bound at or
below the reference optimum.

The outside program is installed here with apt-get when missing (never by the
build or the tests). Usage:

  bench/miplib_peers.py [--program build/release/pelmorix] [--data ../shared/data]
                        [--time-limit 60] [--models lseu,p0033,...] [--jobs 1]
"""

import argparse
import concurrent.futures
import csv
import json
import math
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def ensure_cbc():
    if subprocess.run(["dpkg", "-s", "coinor-cbc"], capture_output=True).returncode == 0:
        return
    print("installing coinor-cbc", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", "coinor-cbc"], check=True, env=env)


def number(value):
    return value if isinstance(value, (int, float)) and math.isfinite(value) else None


# ---------------------------------------------------------------- our program

def run_ours(program, path, time_limit, extra):
    start = time.monotonic()
    try:
        proc = subprocess.run([program, "solve", path, "--time-limit", str(time_limit)] + extra,
                              capture_output=True, text=True, timeout=time_limit * 3 + 120)
    except subprocess.TimeoutExpired:
        return {"status": "HUNG", "wall": time.monotonic() - start}
    wall = time.monotonic() - start
    try:
        doc = json.loads(proc.stdout)
    except json.JSONDecodeError:
        return {"status": "ERROR", "message": proc.stderr.strip()[:100], "wall": wall}
    mip = doc.get("mip", {})
    perf = doc.get("performance", {})
    return {"status": doc.get("status"), "objective": number(doc.get("objective")),
            "bound": number(mip.get("best_bound")), "gap": number(mip.get("relative_gap")),
            "nodes": mip.get("nodes"), "seconds": perf.get("total_seconds", wall),
            "message": doc.get("message", ""), "wall": wall}


# ----------------------------------------------------------------------- Cbc

CBC_RESULT = re.compile(r"Result - (.*)")
CBC_OBJECTIVE = re.compile(r"Objective value:\s+([-+0-9.eE]+)")
CBC_BOUND = re.compile(r"Lower bound:\s+([-+0-9.eE]+)")
CBC_GAP = re.compile(r"Gap:\s+([-+0-9.eE]+)")
CBC_NODES = re.compile(r"Enumerated nodes:\s+(\d+)")
CBC_WALL = re.compile(r"Time \(Wallclock seconds\):\s+([0-9.]+)")


def cbc_status(text):
    if text.startswith("Optimal"):
        return "OPTIMAL"
    if "infeasible" in text.lower():
        return "INFEASIBLE"
    if "time" in text.lower():
        return "TIME_LIMIT"
    if "node" in text.lower():
        return "NODE_LIMIT"
    return text.split()[0].upper() if text else "?"


def run_cbc(path, time_limit):
    start = time.monotonic()
    try:
        proc = subprocess.run(["cbc", path, "sec", str(time_limit), "solve", "quit"],
                              capture_output=True, text=True, timeout=time_limit * 3 + 120)
    except subprocess.TimeoutExpired:
        return {"status": "HUNG", "wall": time.monotonic() - start}
    wall = time.monotonic() - start
    out = proc.stdout

    def grab(pattern, cast=float):
        m = pattern.search(out)
        return cast(m.group(1)) if m else None

    result = CBC_RESULT.search(out)
    status = cbc_status(result.group(1).strip()) if result else "ERROR"
    objective = grab(CBC_OBJECTIVE)
    if objective is not None and abs(objective) >= 1e50:  # no solution
        objective = None
    bound, gap = grab(CBC_BOUND), grab(CBC_GAP)
    if status == "OPTIMAL" and bound is None and objective is not None:
        # Cbc prints no bound once it has proven its answer optimal.
        bound, gap = objective, 0.0
    return {"status": status, "objective": objective, "bound": bound,
            "gap": gap, "nodes": grab(CBC_NODES, int),
            "seconds": grab(CBC_WALL) or wall, "wall": wall}


# ----------------------------------------------------------------------- table

def references(data):
    """Per model the reference objective and the published optimum (they
    differ where references.csv flags the row, e.g. noswot)."""
    table = {}
    with open(os.path.join(data, "references.csv"), newline="") as f:
        for row in csv.DictReader(f):
            if row["file"].startswith("miplib/") and row["reference_objective"]:
                published = row.get("published_optimum") or row["reference_objective"]
                table[os.path.basename(row["file"])] = (float(row["reference_objective"]),
                                                        float(published))
    return table


def relative(a, b):
    return abs(a - b) / max(1.0, abs(b))


def fmt(value, pattern):
    if value is not None:
        return format(value, pattern)
    width = re.match(r"\d*", pattern).group(0)
    return format("-", ">" + width)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build/release/pelmorix"))
    parser.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "data"))
    parser.add_argument("--time-limit", type=float, default=60)
    parser.add_argument("--models", default="")
    parser.add_argument("--jobs", type=int, default=1,
                        help="solves run side by side (each is single-threaded)")
    args = parser.parse_args()

    ensure_cbc()
    refs = references(args.data)
    folder = os.path.join(args.data, "miplib")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".mps"))
    if args.models:
        wanted = {m if m.endswith(".mps") else m + ".mps" for m in args.models.split(",")}
        names = [n for n in names if n in wanted]
    limit = args.time_limit
    runs = [("pelmorix", lambda p: run_ours(args.program, p, limit, [])),
            ("pelmorix+", lambda p: run_ours(args.program, p, limit,
                                             ["--cuts", "--primal-heuristic", "all"])),
            ("cbc", lambda p: run_cbc(p, limit))]
    jobs = [(name, label, run) for name in names for label, run in runs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {(name, label): pool.submit(run, os.path.join(folder, name))
                   for name, label, run in jobs}
        results = {key: future.result() for key, future in futures.items()}

    print(f"time limit {limit:g} s; pelmorix+ = --cuts --primal-heuristic all; "
          f"rel = |objective - reference| / max(1, |reference|)")
    header = (f"{'model':<10} {'run':<10} {'status':<12} {'objective':>16} {'rel':>9} "
              f"{'best bound':>16} {'gap':>9} {'nodes':>8} {'seconds':>8}")
    print(header)
    print("-" * len(header))
    faults = []
    for name in names:
        ref, published = refs.get(name, (None, None))
        for label, _ in runs:
            r = results[(name, label)]
            obj = r.get("objective")
            rel = relative(obj, ref) if obj is not None and ref is not None else None
            print(f"{name[:-4]:<10} {label:<10} {r['status']:<12} {fmt(obj, '16.8g')} "
                  f"{fmt(rel, '9.1e')} {fmt(r.get('bound'), '16.8g')} {fmt(r.get('gap'), '9.1e')} "
                  f"{fmt(r.get('nodes'), '8d')} {fmt(r.get('seconds'), '8.1f')}")
            if label == "cbc" or ref is None:
                continue
            gap = r.get("gap")
            # An optimum matches the reference or the published optimum within
            # its gap (plus the feasibility tolerance's room).
            matches = obj is not None and gap is not None and any(
                relative(obj, target) <= gap + 1e-6 for target in (ref, published))
            if r["status"] == "OPTIMAL" and not matches:
                faults.append(f"{name} {label}: OPTIMAL {obj} but reference {ref} (gap {gap})")
            bound = r.get("bound")
            best = min(ref, published)
            if bound is not None and bound > best + 1e-6 * max(1.0, abs(best)):
                faults.append(f"{name} {label}: best bound {bound} above reference {best}")
            if r["status"] == "INFEASIBLE":
                faults.append(f"{name} {label}: INFEASIBLE but reference {ref}")
        print()
    print("checks of our rows: " + ("all hold" if not faults else f"{len(faults)} faults"))
    for f in faults:
        print("  " + f)


if __name__ == "__main__":
    main()
