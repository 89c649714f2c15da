"""What a Python call of each plug-in costs against the same call through the stand-in host.

Makes the workloads of bench/bench_plugins.cpp (all_workloads(): the same shapes, from the
structure of bench/workloads.h, drawn with NumPy), writes them to a case file in the plug-ins'
layout, and starts time_cases on it; then, for every workload, on one thread and on the default
thread count, it alternates blocks of calls timed there (through the stand-in host and the
.mexa64 plug-ins) with blocks of the same calls timed here (tripletmex, on the same numbers), so
that a drift of the machine's speed falls on both. Each call is timed on its own, after a call
not timed, with its result released inside the timing on both sides. Prints one table: the
median and the minimum per call of both, and Python's over the host's; and checks that both
return the same bits. The figures are reported, never judged; the run fails only when the bits
differ or a call cannot be made.

The Python inputs are the arrays a caller would pass: X (N, d) C-contiguous and M (d, d) and A
(m, n) F-contiguous, which the binding reads in place, and every table (K, 3) of int64 0-based
point numbers, which it converts to the 3 x K table of 1-based doubles the core reads.

usage: python_bench.py TIME_CASES WORK_DIR [--seconds S] [--rounds R] [--only TEXT]
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import time

import numpy as np

import tripletmex

GENERAL = ("tripletloss", "tripletderiv", "tripletderivloss")
BLOCK = ("blockloss", "blockderivloss")
EUCLIDEAN = ("euclidloss", "euclidweightsloss", "euclidlossslopes")
TWO_OUTPUTS = ("tripletderivloss", "blockderivloss", "euclidweightsloss", "euclidlossslopes", "colsmallest")


# ---- The workloads (bench/workloads.h's structure) ----


class Points:
    """N points of d features in clusters (point p in cluster p % clusters): squared distances
    about 1 within a cluster and about 5 between."""

    def __init__(self, d, N, rng):
        self.d, self.N = d, N
        self.clusters = N // 200 if N // 200 > 2 else 2
        spread, separation = np.sqrt(0.5 / d), np.sqrt(2.0 / d)
        centres = separation * rng.standard_normal((self.clusters, d))
        self.X = centres[np.arange(N) % self.clusters] + spread * rng.standard_normal((N, d))

    def partners(self, p, far, rng):
        """0-based point numbers: for each p another member of its cluster, or where `far` one of
        another cluster."""
        members = self.N // self.clusters
        shift = np.where(far, 1 + rng.integers(0, self.clusters - 1, size=p.shape), 0)
        cluster = (p % self.clusters + shift) % self.clusters
        return cluster + self.clusters * rng.integers(0, members, size=p.shape)


def general_table(pts, K, rng):
    i = rng.integers(0, pts.N, size=K)
    target = pts.partners(i, np.zeros(K, dtype=bool), rng)
    impostor = pts.partners(i, rng.integers(0, 2, size=K) == 0, rng)
    return np.stack([i, target, impostor], axis=1).astype(np.int64)


def block_table(pts, rng):
    """30 rows per point: 3 targets, each with 10 impostors, about half from other clusters."""
    N = pts.N
    p = np.repeat(np.arange(N), 3)
    target = np.repeat(pts.partners(p, np.zeros(p.shape, dtype=bool), rng), 10)
    anchor = np.repeat(np.arange(N), 30)
    impostor = pts.partners(anchor, rng.integers(0, 2, size=anchor.shape) == 0, rng)
    return np.stack([anchor, target, impostor], axis=1).astype(np.int64)


def metric(d, rng):
    """The identity plus a small symmetric perturbation, F-contiguous."""
    E = np.triu(rng.normal(0.0, 0.1 / d, size=(d, d)))
    return np.asfortranarray(np.eye(d) + E + np.triu(E, 1).T)


class Workload:
    def __init__(self, plugin, size, args, host_inputs, threaded, prepared_args=None):
        self.plugin, self.size, self.args, self.host_inputs = plugin, size, args, host_inputs
        self.nlhs = 2 if plugin in TWO_OUTPUTS else 1
        self.threaded = threaded  # one of the large workloads
        # The same call with its table prepared once (tripletmex.TripletTable), as in a loop.
        self.prepared_args = prepared_args


def triplet_workloads(d, N, K, general, euclid, threaded):
    rng = np.random.default_rng(d * 7919 + N)
    pts = Points(d, N, rng)
    T = general_table(pts, K, rng) if general else block_table(pts, rng)
    M = metric(d, rng)
    names = GENERAL if general else EUCLIDEAN if euclid else BLOCK
    size = f"d={d}" + ("" if general else f" N={N}") + f" K={len(T)}"
    # The host's layout: d x N points (the same memory as the rows), 3 x K 1-based doubles.
    X_host = (d, N, pts.X)
    T_host = (3, len(T), (T + 1).astype(np.float64))
    M_host = (d, d, M.T)  # values in column-major order: M is symmetric, M.T its C-order view
    prepared = tripletmex.TripletTable(T, N, block=not general)
    out = []
    for name in names:
        args = (pts.X, T) if euclid else (pts.X, T, M)
        prepared_args = (pts.X, prepared) if euclid else (pts.X, prepared, M)
        host = [X_host, T_host] if euclid else [X_host, T_host, M_host]
        out.append(Workload(name, size, args, host, threaded, prepared_args))
    return out


def selection_workload(m, n, k, threaded):
    rng = np.random.default_rng(m * 31 + n)
    A = np.asfortranarray(rng.random((m, n)))
    host = [(m, n, A.T), (1, 1, np.array([[float(k)]]))]
    return Workload("colsmallest", f"{m}x{n} k={k}", (A, k), host, threaded)


def all_workloads():
    w = []
    w += triplet_workloads(64, 10000, 100000, True, False, True)
    w += triplet_workloads(128, 10000, 20000, True, False, True)
    w += triplet_workloads(64, 3000, 0, False, False, True)
    w += triplet_workloads(64, 20000, 0, False, True, True)
    w += triplet_workloads(256, 5000, 0, False, True, True)
    w.append(selection_workload(2000, 2000, 5, True))
    for d in (1, 2, 3, 4, 5, 8):
        w += triplet_workloads(d, 400, 3000, True, False, False)
        w += triplet_workloads(d, 100, 0, False, False, False)
        w += triplet_workloads(d, 100, 0, False, True, False)
        w.append(selection_workload(d, 3000, 5, False))
    return w


def write_cases(path, workloads):
    """The case file time_cases reads: per case its name, index, nlhs and input arrays (rows,
    columns, values in column-major order), every number a little-endian double; a name
    length of 0 ends it. An input is (rows, columns, array whose C order is that order)."""
    number = struct.Struct("<d").pack
    with open(path, "wb") as f:
        for index, w in enumerate(workloads):
            f.write(number(len(w.plugin)) + w.plugin.encode("ascii"))
            f.write(number(index) + number(w.nlhs) + number(len(w.host_inputs)))
            for rows, cols, values in w.host_inputs:
                f.write(number(rows) + number(cols))
                f.write(np.ascontiguousarray(values, dtype="<f8").tobytes())
        f.write(number(0))


# ---- The two sides ----


class Host:
    """time_cases on the case file, answering one request a line."""

    def __init__(self, program, case_file):
        self.process = subprocess.Popen(
            [program, case_file], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1
        )
        ready = self.process.stdout.readline().split()
        if not ready or ready[0] != "ready":
            raise RuntimeError("time_cases did not start")

    def ask(self, request):
        self.process.stdin.write(request + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().split()
        if not answer or answer[0] != "ok":
            raise RuntimeError(f"time_cases: {request}: {' '.join(answer) or 'no answer'}")
        return answer[1:]

    def time(self, index, threads, seconds, calls):
        return [int(t) for t in self.ask(f"time {index} {threads} {seconds!r} {calls}")]

    def outputs(self, index, path):
        self.ask(f"write {index} {path}")
        data = np.fromfile(path, dtype="<f8")
        count, at, out = int(data[0]), 1, []
        for _ in range(count):
            rows, cols = int(data[at]), int(data[at + 1])
            out.append(data[at + 2 : at + 2 + rows * cols])
            at += 2 + rows * cols
        return out

    def close(self):
        self.process.stdin.close()
        self.process.wait()


STARTING_SETTING = os.environ.get("TRIPLETMEX_NUM_THREADS")


def set_threads(threads):
    if threads != "default":
        os.environ["TRIPLETMEX_NUM_THREADS"] = threads
    elif STARTING_SETTING is not None:
        os.environ["TRIPLETMEX_NUM_THREADS"] = STARTING_SETTING
    else:
        os.environ.pop("TRIPLETMEX_NUM_THREADS", None)


def time_python(w, threads, seconds, calls, prepared=False):
    """As time_cases times a case: one call not timed, then calls for `seconds` and `calls` at
    least, each on its own, its result released before the clock is read."""
    set_threads(threads)
    f, args, clock = getattr(tripletmex, w.plugin), w.prepared_args if prepared else w.args, time.perf_counter_ns
    f(*args)
    times = []
    first = clock()
    end = first + int(seconds * 1e9)
    while len(times) < calls or clock() < end:
        start = clock()
        f(*args)
        times.append(clock() - start)
    return times


def python_outputs(w):
    """The Python results in the plug-in's order and layout (column-major, 1-based rows)."""
    r = getattr(tripletmex, w.plugin)(*w.args)
    if w.plugin == "colsmallest":
        B, I = r
        return [np.asarray(B).ravel(order="F"), (np.asarray(I, dtype=np.float64) + 1.0).ravel(order="F")]
    r = r if isinstance(r, tuple) else (r,)
    return [np.asarray(x, dtype=np.float64).ravel(order="F") for x in r][: w.nlhs]


def same_bits(a, b):
    return len(a) == len(b) and all(x.shape == y.shape and np.array_equal(x.view(np.uint64), y.view(np.uint64))
                                    for x, y in zip(a, b))


# ---- The run ----


def measure(host, index, w, threads, seconds, rounds):
    """Host, Python and (for a table) Python-with-a-prepared-table per-call times in
    nanoseconds, pooled over `rounds` alternating blocks (the host first in even rounds, Python
    first in odd ones)."""
    host_times, python_times, prepared_times = [], [], []
    block = seconds / rounds
    for r in range(rounds):
        sides = ("host", "python") if r % 2 == 0 else ("python", "host")
        for side in sides:
            if side == "host":
                host_times += host.time(index, threads, block, 2)
            else:
                python_times += time_python(w, threads, block, 2)
                if w.prepared_args is not None:
                    prepared_times += time_python(w, threads, block, 2, prepared=True)
    return host_times, python_times, prepared_times


def figure(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:8.3f} ms"
    return f"{ns / 1e3:8.1f} us"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("time_cases")
    parser.add_argument("work_dir")
    parser.add_argument("--seconds", type=float, default=0.2, help="timed calls per figure (each side)")
    parser.add_argument("--rounds", type=int, default=4, help="alternating blocks per figure")
    parser.add_argument("--only", default="", help="workloads whose name and size contain this")
    a = parser.parse_args()

    os.makedirs(a.work_dir, exist_ok=True)
    workloads = [w for w in all_workloads() if a.only in f"{w.plugin} {w.size}"]
    case_file = os.path.join(a.work_dir, "python_bench_cases.bin")
    write_cases(case_file, workloads)
    host = Host(a.time_cases, case_file)
    default = os.cpu_count() if STARTING_SETTING is None else STARTING_SETTING
    print(f"Python {sys.version.split()[0]}, NumPy {np.__version__}, tripletmex {tripletmex.__version__}; "
          f"{os.cpu_count()} CPUs; each figure over {a.seconds} s of calls on each side, in {a.rounds} "
          "alternating blocks")
    header = f"{'plug-in':<18} {'size':<18} {'threads':>7} {'host median':>12} {'Python median':>13} " \
             f"{'ratio':>6} {'host min':>11} {'Python min':>11} {'ratio':>6} {'prepared':>12} {'ratio':>6}  bits"
    print(header)
    differing = 0
    worst, worst_prepared = {}, {}
    try:
        for index, w in enumerate(workloads):
            bits = "same" if same_bits(host.outputs(index, case_file + ".out"), python_outputs(w)) else "DIFFER"
            differing += bits != "same"
            for threads in ("1", "default"):
                h, p, q = measure(host, index, w, threads, a.seconds, a.rounds)
                hm, pm = statistics.median(h), statistics.median(p)
                ratio, ratio_min = pm / hm, min(p) / min(h)
                label = "1" if threads == "1" else f"dflt {default}"[:7]
                prepared = f"{figure(statistics.median(q)):>12} {statistics.median(q) / hm:6.3f}" if q else " " * 19
                print(f"{w.plugin:<18} {w.size:<18} {label:>7} {figure(hm):>12} {figure(pm):>13} {ratio:6.3f} "
                      f"{figure(min(h)):>11} {figure(min(p)):>11} {ratio_min:6.3f} {prepared}  {bits}", flush=True)
                key = ("large" if w.threaded else "small", threads)
                worst[key] = max(worst.get(key, (0.0, "")), (ratio, f"{w.plugin} {w.size}"))
                if q:
                    ratio_q = statistics.median(q) / hm
                    worst_prepared[key] = max(worst_prepared.get(key, (0.0, "")), (ratio_q, f"{w.plugin} {w.size}"))
    finally:
        set_threads("default")
        host.close()
    print("per call, real time; ratio: Python / host (above 1: Python costs more); threads: "
          "TRIPLETMEX_NUM_THREADS=1, or as it was when the run began (unset: the count each call chooses)")
    print("prepared: the Python call with its table made once, tripletmex.TripletTable(T, N), as a loop "
          "over one table calls it; its ratio: its median over the host's")
    for (kind, threads), (ratio, name) in sorted(worst.items()):
        print(f"highest median ratio, {kind} workloads, {'1 thread' if threads == '1' else 'default threads'}: "
              f"{ratio:.3f} ({name})")
    for (kind, threads), (ratio, name) in sorted(worst_prepared.items()):
        print(f"highest median ratio with a prepared table, {kind} workloads, "
              f"{'1 thread' if threads == '1' else 'default threads'}: {ratio:.3f} ({name})")
    if differing:
        print(f"{differing} of {len(workloads)} workloads without the same bits from Python and the host")
        return 1
    print("Python and the stand-in host return the same bits on every workload")
    return 0


if __name__ == "__main__":
    sys.exit(main())
