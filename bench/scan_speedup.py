"""Speed-up of a parameter scan with 1, 2, 4 and 8 worker processes.

    PYTHONPATH=build/python /usr/bin/python3 bench/scan_speedup.py [--dask] [--runs 200]

Scans a generated medium-sized model (a reversible chain of enzyme-like
steps with product inhibition: 40 species, 39 reactions, 80 parameters)
over 200 parameter combinations for each worker count, and prints the wall
time of each and its speed-up over one worker.  Each time is the best of
--repeat scans, since other work on the machine only ever slows a scan
down.  With --dask the scans run on a Dask LocalCluster of that many worker
processes instead of the local process pool (the cluster's start is not
timed).  Not part of the test suite.
"""

import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "build", "python"))
import vorstel  # noqa: E402


def chain_model(n=40):
    """SBML text of S0 <-> S1 <-> ... <-> S(n-1), each step
    v = (kf*S_i - kr*S_(i+1)) / (1 + S_(i+1)/K) with its own kf and kr."""
    sp = "\n".join(
        f'<species id="S{i}" compartment="cell" initialConcentration="{10.0 if i == 0 else 0.0}"/>'
        for i in range(n)
    )
    pars = ['<parameter id="K" value="0.5"/>']
    rx = []
    for i in range(n - 1):
        pars.append(f'<parameter id="kf{i}" value="{1.0 + 0.05 * i:g}"/>')
        pars.append(f'<parameter id="kr{i}" value="{0.2 + 0.01 * i:g}"/>')
        rx.append(f"""<reaction id="r{i}">
  <listOfReactants><speciesReference species="S{i}"/></listOfReactants>
  <listOfProducts><speciesReference species="S{i + 1}"/></listOfProducts>
  <kineticLaw><math xmlns="http://www.w3.org/1998/Math/MathML">
    <apply><divide/>
      <apply><times/><ci>cell</ci>
        <apply><minus/>
          <apply><times/><ci>kf{i}</ci><ci>S{i}</ci></apply>
          <apply><times/><ci>kr{i}</ci><ci>S{i + 1}</ci></apply>
        </apply>
      </apply>
      <apply><plus/><cn>1</cn><apply><divide/><ci>S{i + 1}</ci><ci>K</ci></apply></apply>
    </apply>
  </math></kineticLaw>
</reaction>""")
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<sbml xmlns="http://www.sbml.org/sbml/level2" level="2" version="1">
<model id="chain{n}">
<listOfCompartments><compartment id="cell" size="1"/></listOfCompartments>
<listOfSpecies>
{sp}
</listOfSpecies>
<listOfParameters>
{chr(10).join(pars)}
</listOfParameters>
<listOfReactions>
{chr(10).join(rx)}
</listOfReactions>
</model>
</sbml>
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dask", action="store_true", help="run on a Dask LocalCluster")
    ap.add_argument("--runs", type=int, default=200,
                    help="simulations per scan, a multiple of 20 (default 200)")
    ap.add_argument("--workers", default="1,2,4,8", help="worker counts (default 1,2,4,8)")
    ap.add_argument("--repeat", type=int, default=3,
                    help="scans per worker count; the fastest counts (default 3)")
    args = ap.parse_args()

    m = vorstel.load(chain_model())
    kf0 = np.linspace(0.5, 2.0, 20)
    K = np.linspace(0.1, 2.0, max(1, args.runs // 20))
    values = {"kf0": kf0, "K": K}
    sim = dict(end=200, points=400, selections=["S0", "S39"])
    runs = len(kf0) * len(K)

    t = time.perf_counter()
    m.simulate(**sim)
    one = time.perf_counter() - t
    print(f"model: 40 species, 39 reactions; one run {one * 1e3:.1f} ms; {runs} runs per scan"
          f" on {'Dask LocalCluster' if args.dask else 'local process pool'};"
          f" {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
    # the pool's server process starts with the first scan: not timed
    vorstel.scan(m, {"kf0": kf0[:2]}, workers=2, **sim)

    def best(run):
        walls = []
        for _ in range(max(1, args.repeat)):
            t = time.perf_counter()
            r = run()
            walls.append(time.perf_counter() - t)
        return r, min(walls)

    base = None
    reference = None
    for w in [int(x) for x in args.workers.split(",")]:
        if args.dask:
            from distributed import Client, LocalCluster

            with LocalCluster(n_workers=w, threads_per_worker=1, processes=True,
                              dashboard_address=None, silence_logs=40) as cluster, \
                    Client(cluster) as client:
                client.wait_for_workers(w)
                r, wall = best(lambda: vorstel.scan(m, values, client=client, **sim))
        else:
            r, wall = best(lambda: vorstel.scan(m, values, workers=w, **sim))
        if r.failed.any():
            first = next(iter(r.errors.values()))
            print(f"{w} workers: {int(r.failed.sum())} runs failed, as {first!r}", file=sys.stderr)
        if reference is None:
            reference = np.asarray(r)
        elif not np.array_equal(np.asarray(r), reference, equal_nan=True):
            print(f"{w} workers: results differ from the first scan", file=sys.stderr)
        base = base or wall
        print(f"workers {w}: {wall:7.2f} s  speed-up {base / wall:5.2f}")


if __name__ == "__main__":
    main()
