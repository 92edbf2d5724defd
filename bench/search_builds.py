#!/usr/bin/env python3
"""The integer search of two builds side by side on every public MILP.

For every row of ../shared/data/references.csv whose type is MILP it runs

  pelmorix solve MODEL --time-limit LIMIT

with the command line's defaults, once with each build, and prints one row per
model: status, objective, best bound, nodes and seconds of each build, and a
last column that flags the "after" build where it is worse beyond noise:

  status   a weaker status ("OPTIMAL" > a limit > "UNKNOWN" > anything else),
  incumbent  a worse objective, or none where the other has one,
  bound    a best bound lower by more than 1e-6 relative (both minimised;
           a maximisation model's objective and bound are turned round),
  time     "OPTIMAL" in both, but over twice the time and 1 s slower.

A last block checks both builds against the references: an "OPTIMAL"
objective within the relative gap it reports (plus 1e-6) of the reference or
of the published optimum, and no best bound beyond either.

A build is a program path or a git revision of this repository; a revision is
checked out into build/search-builds/<revision> and its program built there
(release settings, tests and benchmarks off). Usage:

  bench/search_builds.py BEFORE AFTER [--time-limit 60] [--jobs 1]
                         [--models misc03,blend2] [--data ../shared/data]

  e.g. bench/search_builds.py HEAD~1 build/release/pelmorix

Runs of one build go side by side with --jobs (each solve is single-threaded);
the two builds of a model always run at the same time, so both see the same
machine.
"""

import argparse
import concurrent.futures
import csv
import json
import os
import subprocess
import sys

from miplib_peers import run_ours

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def build_revision(revision):
    """The program of a git revision, built once under build/search-builds."""
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--verify", revision + "^{commit}"],
                            capture_output=True, text=True)
    if commit.returncode != 0:
        sys.exit(f"not a program or a revision: {revision}")
    sha = commit.stdout.strip()
    tree = os.path.join(ROOT, "build", "search-builds", sha[:12])
    program = os.path.join(tree, "build", "pelmorix")
    if os.path.exists(program):
        return program
    if not os.path.isdir(tree):
        subprocess.run(["git", "-C", ROOT, "worktree", "add", "--detach", tree, sha], check=True,
                       stdout=subprocess.DEVNULL)
    jobs = str(os.cpu_count() or 2)
    print(f"building {revision} ({sha[:12]}) in {tree}", file=sys.stderr)
    subprocess.run(["cmake", "-S", tree, "-B", os.path.join(tree, "build"),
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DPELMORIX_TESTS=OFF",
                    "-DPELMORIX_BENCH=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(tree, "build"), "-j", jobs, "--target",
                    "pelmorix"], check=True, stdout=subprocess.DEVNULL)
    return program


def program_of(build):
    if os.path.isfile(build) and os.access(build, os.X_OK):
        return os.path.abspath(build)
    return build_revision(build)


def milp_models(data):
    """(file, sense, reference, published) of every MILP of references.csv."""
    rows = []
    with open(os.path.join(data, "references.csv"), newline="") as f:
        for row in csv.DictReader(f):
            if row["type"] != "MILP" or not row["reference_objective"]:
                continue
            reference = float(row["reference_objective"])
            published = float(row["published_optimum"] or reference)
            rows.append((row["file"], row["sense"], reference, published))
    return rows


STATUS_RANK = {"OPTIMAL": 3, "TIME_LIMIT": 2, "NODE_LIMIT": 2, "INTERRUPTED": 2, "UNKNOWN": 1}


def worse(before, after, sign):
    """What the after run does worse than the before run, beyond noise."""
    flags = []
    if STATUS_RANK.get(after["status"], 0) < STATUS_RANK.get(before["status"], 0):
        flags.append("status")
    ob, oa = before.get("objective"), after.get("objective")
    if ob is not None and (oa is None or sign * oa > sign * ob + 1e-6 * max(1.0, abs(ob))):
        flags.append("incumbent")
    bb, ba = before.get("bound"), after.get("bound")
    if bb is not None and (ba is None or sign * ba < sign * bb - 1e-6 * max(1.0, abs(bb))):
        flags.append("bound")
    if (before["status"] == after["status"] == "OPTIMAL" and
            after["seconds"] > 2 * before["seconds"] + 1):
        flags.append("time")
    return ",".join(flags)


def off_reference(r, sign, reference, published):
    """What in one run contradicts the references (empty when nothing)."""
    faults = []
    obj, bound = r.get("objective"), r.get("bound")
    if r["status"] == "OPTIMAL" and obj is not None and bound is not None:
        gap = abs(obj - bound) / max(1.0, abs(obj)) + 1e-6
        if min(abs(obj - reference), abs(obj - published)) / max(1.0, abs(reference)) > gap:
            faults.append(f"optimum {obj:.10g} off the reference")
    if bound is not None:
        slack = 1e-6 * max(1.0, abs(reference))
        if sign * bound > max(sign * reference, sign * published) + slack:
            faults.append(f"bound {bound:.10g} beyond the reference")
    return faults


def cell(r):
    def part(v, p, w):
        return format(v, p) if v is not None else format("-", f">{w}")
    return (f"{r['status']:<10} {part(r.get('objective'), '14.8g', 14)} "
            f"{part(r.get('bound'), '14.8g', 14)} {part(r.get('nodes'), '7d', 7)} "
            f"{part(r.get('seconds'), '6.1f', 6)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "data"))
    parser.add_argument("--time-limit", type=float, default=60)
    parser.add_argument("--jobs", type=int, default=1, help="models solved at once")
    parser.add_argument("--models", default="", help="comma-separated names, e.g. misc03,lseu")
    args = parser.parse_args()

    programs = [program_of(args.before), program_of(args.after)]
    models = milp_models(args.data)
    if args.models:
        wanted = set(args.models.split(","))
        models = [m for m in models
                  if os.path.splitext(os.path.basename(m[0]))[0] in wanted or m[0] in wanted]

    def both(model):
        path = os.path.join(args.data, model[0])
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pair:
            runs = [pair.submit(run_ours, p, path, args.time_limit, []) for p in programs]
            return [r.result() for r in runs]

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(both, models))

    print(f"before: {args.before} ({programs[0]})")
    print(f"after:  {args.after} ({programs[1]})")
    print(f"time limit {args.time_limit:g} s, defaults otherwise; objective and bound in the "
          "model's own sense")
    half = f"{'status':<10} {'objective':>14} {'bound':>14} {'nodes':>7} {'sec':>6}"
    print(f"{'model':<18} | {half} | {half} | worse after")
    print("-" * (18 + 2 * (len(half) + 3) + 14))
    faults = []
    for (file, sense, reference, published), (before, after) in zip(models, results):
        sign = -1.0 if sense == "max" else 1.0
        print(f"{file:<18} | {cell(before)} | {cell(after)} | {worse(before, after, sign)}")
        for label, r in (("before", before), ("after", after)):
            faults += [f"{file} {label}: {f}" for f in off_reference(r, sign, reference, published)]
    print()
    print("against the references: " + ("no contradiction" if not faults else ""))
    for f in faults:
        print("  " + f)


if __name__ == "__main__":
    main()
