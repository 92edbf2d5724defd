#!/usr/bin/env python3
"""The barrier engine beside two outside interior-point codes, in one run.

For every public Maros-Meszaros QP and netlib LP within the barrier's guards
it solves the model with

  * pelmorix:  `pelmorix solve MODEL --method barrier` (the result document's
               status, objective, iterations and total_seconds),
  * Clp:       `clp MODEL -barrier` (Debian's coinor-clp; its reported
               objective, barrier iterations and solve time),
  * cvxopt:    cvxopt.solvers.qp on the same model read by this script
               (Debian's python3-cvxopt; time of the solve call only),

and prints one row per model (status, objective against the reference,
iterations, seconds, seconds per iteration) and the geometric means of the
time and iteration ratios against Clp and cvxopt over the models that both
sides solved. Times exclude reading the model in all three.

The outside programs are installed here with apt-get when missing (never by
the build or the tests). Usage:

  bench/barrier_peers.py [--program build/release/pelmorix] [--data ../shared/data]
                         [--time-limit 60] [--models maros/hs21.qps,...]
"""

import argparse
import csv
import json
import math
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def ensure_packages():
    missing = [p for p in ("coinor-clp", "python3-cvxopt")
               if subprocess.run(["dpkg", "-s", p], capture_output=True).returncode != 0]
    if not missing:
        return
    print("installing " + " ".join(missing), file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq"] + missing, check=True, env=env)


# ---------------------------------------------------------------- our program

def run_ours(program, path, time_limit):
    start = time.monotonic()
    proc = subprocess.run([program, "solve", path, "--method", "barrier", "--time-limit",
                           str(time_limit)], capture_output=True, text=True,
                          timeout=time_limit * 3 + 60)
    wall = time.monotonic() - start
    try:
        doc = json.loads(proc.stdout)
    except json.JSONDecodeError:
        return {"status": "ERROR", "message": proc.stderr.strip()[:80], "wall": wall}
    perf = doc.get("performance", {})
    return {"status": doc.get("status"), "objective": doc.get("objective"),
            "iterations": perf.get("iterations"), "seconds": perf.get("total_seconds"),
            "message": doc.get("message", ""), "wall": wall}


# ----------------------------------------------------------------------- Clp

CLP_OBJECTIVE = re.compile(r"Optimal objective\s+([-+0-9.eE]+)")
CLP_TIME = re.compile(r"Optimal objective.*?time\s+([0-9.]+)")
CLP_BARRIER_ITERATIONS = re.compile(r"^(\d+) Primal .* Complementarity", re.M)
CLP_STATUS = re.compile(r"(Optimal|Primal infeasible|Dual infeasible|Stopped|Abandoned)")


def run_clp(path, time_limit):
    start = time.monotonic()
    try:
        proc = subprocess.run(["clp", path, "-seconds", str(time_limit), "-barrier"],
                              capture_output=True, text=True, timeout=time_limit * 3 + 60)
    except subprocess.TimeoutExpired:
        return {"status": "TIMEOUT", "wall": time.monotonic() - start}
    out = proc.stdout + proc.stderr
    wall = time.monotonic() - start
    status = CLP_STATUS.search(out)
    objective = CLP_OBJECTIVE.search(out)
    seconds = CLP_TIME.search(out)
    iterations = [int(m) for m in CLP_BARRIER_ITERATIONS.findall(out)]
    return {"status": "OPTIMAL" if objective else (status.group(1) if status else "ERROR"),
            "objective": float(objective.group(1)) if objective else None,
            "iterations": max(iterations) if iterations else None,
            "seconds": float(seconds.group(1)) if seconds else wall, "wall": wall}


# -------------------------------------------------------------------- cvxopt

def read_mps(path):
    """Free-format MPS/QPS: returns (c, offset, rows, cols, entries, bounds, quad)."""
    sense = {}
    objective = None
    row_order, rhs, ranges = [], {}, {}
    col_index, c, entries = {}, [], []
    lower, upper, quad = [], [], []
    offset = 0.0
    section = None

    def column(name):
        if name not in col_index:
            col_index[name] = len(c)
            c.append(0.0)
            lower.append(0.0)
            upper.append(math.inf)
        return col_index[name]

    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("*"):
                continue
            if not line[0].isspace():
                section = line.split()[0]
                continue
            t = line.split()
            if section == "ROWS":
                if t[0] == "N":
                    if objective is None:
                        objective = t[1]
                    continue
                sense[t[1]] = t[0]
                row_order.append(t[1])
            elif section == "COLUMNS":
                if len(t) >= 3 and t[1] == "'MARKER'":
                    continue
                j = column(t[0])
                for name, value in zip(t[1::2], t[2::2]):
                    if name == objective:
                        c[j] += float(value)
                    elif name in sense:
                        entries.append((name, j, float(value)))
            elif section in ("RHS", "RANGES"):
                pairs = t[1:] if len(t) % 2 == 1 else t
                for name, value in zip(pairs[0::2], pairs[1::2]):
                    if section == "RHS" and name == objective:
                        offset = -float(value)
                    elif section == "RHS":
                        rhs[name] = float(value)
                    else:
                        ranges[name] = float(value)
            elif section == "BOUNDS":
                kind, j = t[0], column(t[2])
                value = float(t[3]) if len(t) > 3 else 0.0
                if kind == "UP":
                    upper[j] = value
                    if value < 0 and lower[j] == 0:
                        lower[j] = -math.inf
                elif kind == "LO":
                    lower[j] = value
                elif kind == "FX":
                    lower[j] = upper[j] = value
                elif kind == "FR":
                    lower[j], upper[j] = -math.inf, math.inf
                elif kind == "MI":
                    lower[j] = -math.inf
                elif kind == "PL":
                    upper[j] = math.inf
            elif section in ("QUADOBJ", "QSECTION"):
                quad.append((column(t[0]), column(t[1]), float(t[2])))
    row_lower, row_upper = [], []
    for name in row_order:
        b, r, s = rhs.get(name, 0.0), ranges.get(name), sense[name]
        lo, hi = {"E": (b, b), "L": (-math.inf, b), "G": (b, math.inf)}[s]
        if r is not None:
            if s == "E":
                lo, hi = (b, b + abs(r)) if r > 0 else (b - abs(r), b)
            elif s == "L":
                lo = b - abs(r)
            else:
                hi = b + abs(r)
        row_lower.append(lo)
        row_upper.append(hi)
    index = {name: i for i, name in enumerate(row_order)}
    entries = [(index[name], j, v) for name, j, v in entries]
    return c, offset, row_lower, row_upper, entries, lower, upper, quad


CVXOPT_CHILD = r"""
import json, math, sys, time
from cvxopt import matrix, spmatrix, solvers
d = json.load(sys.stdin)
n = len(d["c"])
P = spmatrix([v for _, _, v in d["P"]], [i for i, _, _ in d["P"]], [j for _, j, _ in d["P"]], (n, n))
def block(rows, count):
    return spmatrix([v for _, _, v in rows], [i for i, _, _ in rows], [j for _, j, _ in rows], (count, n))
G, A = block(d["G"], len(d["h"])), block(d["A"], len(d["b"]))
solvers.options.update({"show_progress": False, "maxiters": 200})
start = time.monotonic()
try:
    if len(d["b"]):
        s = solvers.qp(P, matrix(d["c"]), G, matrix(d["h"]), A, matrix(d["b"]))
    else:
        s = solvers.qp(P, matrix(d["c"]), G, matrix(d["h"]))
    out = {"status": s["status"], "objective": s["primal objective"], "iterations": s["iterations"]}
except Exception as e:
    out = {"status": "ERROR", "message": str(e)[:60]}
out["seconds"] = time.monotonic() - start
print(json.dumps(out))
"""


def run_cvxopt(path, time_limit):
    c, offset, row_lower, row_upper, entries, lower, upper, quad = read_mps(path)
    n = len(c)
    P = []
    for i, j, v in quad:
        P.append((i, j, v))
        if i != j:
            P.append((j, i, v))
    G, h, A, b = [], [], [], []
    by_row = {}
    for i, j, v in entries:
        by_row.setdefault(i, []).append((j, v))
    for i, (lo, hi) in enumerate(zip(row_lower, row_upper)):
        terms = by_row.get(i, [])
        if lo == hi:
            A.extend((len(b), j, v) for j, v in terms)
            b.append(lo)
            continue
        if hi < math.inf:
            G.extend((len(h), j, v) for j, v in terms)
            h.append(hi)
        if lo > -math.inf:
            G.extend((len(h), j, -v) for j, v in terms)
            h.append(-lo)
    for j in range(n):
        if lower[j] == upper[j]:
            A.append((len(b), j, 1.0))
            b.append(lower[j])
            continue
        if upper[j] < math.inf:
            G.append((len(h), j, 1.0))
            h.append(upper[j])
        if lower[j] > -math.inf:
            G.append((len(h), j, -1.0))
            h.append(-lower[j])
    document = json.dumps({"c": c, "P": P, "G": G, "h": h, "A": A, "b": b})
    start = time.monotonic()
    try:
        # Debian's python3-cvxopt belongs to the system interpreter.
        proc = subprocess.run(["/usr/bin/python3", "-c", CVXOPT_CHILD], input=document,
                              capture_output=True, text=True, timeout=time_limit * 3 + 60)
        out = json.loads(proc.stdout) if proc.stdout.strip() else {
            "status": "ERROR", "message": proc.stderr.strip()[-60:]}
    except subprocess.TimeoutExpired:
        out = {"status": "TIMEOUT", "seconds": time.monotonic() - start}
    if out.get("objective") is not None:
        out["objective"] += offset
    if out.get("status") == "optimal":
        out["status"] = "OPTIMAL"
    return out


# ------------------------------------------------------------------- report

def references(data):
    out = {}
    with open(os.path.join(data, "references.csv")) as f:
        for row in csv.DictReader(f):
            if row["reference_objective"]:
                out[row["file"]] = float(row["reference_objective"])
    return out


def rel(objective, reference):
    if objective is None or reference is None:
        return None
    return abs(objective - reference) / max(1.0, abs(reference))


def fmt(value, pattern):
    return format(value, pattern) if isinstance(value, (int, float)) else "-"


def per_iteration(r):
    if r.get("seconds") is None or not r.get("iterations"):
        return None
    return r["seconds"] / r["iterations"]


def geomean(values):
    values = [v for v in values if v and v > 0 and math.isfinite(v)]
    if not values:
        return None, 0
    return math.exp(sum(math.log(v) for v in values) / len(values)), len(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(ROOT, "build/release/pelmorix"))
    parser.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "data"))
    parser.add_argument("--time-limit", type=float, default=60.0)
    parser.add_argument("--models", default="")
    args = parser.parse_args()
    ensure_packages()
    if not shutil.which("clp"):
        sys.exit("clp not found after installing coinor-clp")
    refs = references(args.data)
    if args.models:
        files = args.models.split(",")
    else:
        files = sorted(f for f in refs if f.startswith(("maros/", "netlib/")))
    rows = []
    print("%-20s | %-16s %9s %5s %8s %9s | %-8s %9s %5s %8s %9s | %-8s %9s %5s %8s %9s" % (
        "model", "ours", "rel.err", "iter", "sec", "sec/iter", "clp", "rel.err", "iter", "sec",
        "sec/iter", "cvxopt", "rel.err", "iter", "sec", "sec/iter"))
    for f in files:
        path = os.path.join(args.data, f)
        ours = run_ours(args.program, path, args.time_limit)
        if ours["status"] == "UNSUPPORTED":
            print("%-20s | outside the guards: %s" % (f, ours.get("message", "")))
            continue
        clp = run_clp(path, args.time_limit)
        cvx = run_cvxopt(path, args.time_limit)
        ref = refs.get(f)
        line = "%-20s" % f
        for r in (ours, clp, cvx):
            line += " | %-8s %9s %5s %8s %9s" % (
                str(r.get("status"))[:8], fmt(rel(r.get("objective"), ref), ".1e"),
                fmt(r.get("iterations"), "d"), fmt(r.get("seconds"), ".3f"),
                fmt(per_iteration(r), ".2e"))
            if r is ours:
                line = line.replace(" | %-8s" % str(r.get("status"))[:8],
                                    " | %-16s" % str(r.get("status"))[:16], 1)
        print(line, flush=True)
        rows.append((f, ours, clp, cvx))

    def ratios(peer, key):
        out = []
        for _, ours, clp, cvx in rows:
            other = clp if peer == "clp" else cvx
            if (ours.get("status") == "OPTIMAL" and other.get("status") == "OPTIMAL"
                    and ours.get(key) and other.get(key)):
                out.append(ours[key] / other[key])
        return out

    for peer in ("clp", "cvxopt"):
        for key, label in (("seconds", "time"), ("iterations", "iterations")):
            g, count = geomean(ratios(peer, key))
            print("geometric mean %s ratio ours/%s: %s over %d models solved by both" % (
                label, peer, fmt(g, ".2f"), count))


if __name__ == "__main__":
    main()
