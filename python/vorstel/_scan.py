"""Parameter scans: many runs of one model, in local processes or on Dask."""

import builtins
import hashlib
import itertools
import math
import multiprocessing
import os
import time as _time
from concurrent.futures import ProcessPoolExecutor
from concurrent.futures.process import BrokenProcessPool

import numpy as np

from ._model import Model, _output_times, load

# Models loaded in this (worker) process, by the digest of their text, so
# that each worker reads and reduces a model once however many runs it makes.
_models = {}
_worker_text = None


def _digest(text):
    return hashlib.sha1(text.encode("utf-8")).hexdigest()


def _model_for(text):
    key = _digest(text)
    m = _models.get(key)
    if m is None:
        m = _models[key] = Model(text)
    return m


def _run_points(text, names, combos, base, sim):
    """Runs one batch of points; a failed point yields its exception."""
    out = []
    try:
        m = _model_for(text)
    except Exception as e:  # the model itself fails: every point does
        return [(False, e)] * len(combos)
    for combo in combos:
        values = dict(base)
        values.update(zip(names, combo))
        try:
            r = m.simulate(values=values, **sim)
            out.append((True, np.asarray(r)))
        except Exception as e:
            out.append((False, e))
    return out


def _init_worker(text):
    global _worker_text
    _worker_text = text


def _pool_batch(names, combos, base, sim):
    return _run_points(_worker_text, names, combos, base, sim)


def _dask_batch(text, names, combos, base, sim):
    return _run_points(text, names, combos, base, sim)


class ScanResult(np.ndarray):
    """The runs of a scan as one array of shape [*scan, time, column].

    The leading axes follow the scanned ids ``names`` in order, with the
    values of each in ``axes`` (one shared axis with ``zip=True``).
    ``columns`` names the last axis (the first is "time"), ``r["S1"]`` gives
    that column for every point.  A point that failed is all NaN, marked in
    the boolean array ``failed``, and its exception is ``errors[index]``.
    """

    def __array_finalize__(self, obj):
        if obj is None:
            return
        for a in ("columns", "names", "axes", "failed", "errors", "time", "zipped"):
            setattr(self, a, getattr(obj, a, None))

    def __getitem__(self, key):
        if isinstance(key, str):
            if not self.columns or key not in self.columns:
                raise KeyError(key)
            return np.asarray(self)[..., self.columns.index(key)]
        return np.asarray(self)[key]

    def __reduce__(self):
        state = {a: getattr(self, a) for a in ("columns", "names", "axes", "failed", "errors", "time", "zipped")}
        return (_rebuild_scan, (np.asarray(self), state))

    @property
    def shape_of_scan(self):
        return self.shape[:-2]

    def point(self, index):
        """The values set at one point of the scan, as a dict."""
        if not isinstance(index, tuple):
            index = (index,)
        if self.zipped:
            return {n: float(ax[index[0]]) for n, ax in builtins.zip(self.names, self.axes)}
        return {n: float(ax[i]) for n, ax, i in builtins.zip(self.names, self.axes, index)}


def _rebuild_scan(data, state):
    r = data.view(ScanResult)
    for k, v in state.items():
        setattr(r, k, v)
    return r


def _batches(items, n):
    size = max(1, math.ceil(len(items) / n))
    return [items[i : i + size] for i in range(0, len(items), size)]


def _pool_context():
    # Workers are forked from a server process that has imported the
    # package: quick to start, and never a fork of a process whose other
    # threads may hold the library's lock.
    try:
        ctx = multiprocessing.get_context("forkserver")
        ctx.set_forkserver_preload(["vorstel"])
        return ctx
    except ValueError:
        return multiprocessing.get_context("spawn")


def scan(model, values, end=None, points=100, *, times=None, start=0.0, selections=None,
         amounts=False, zip=False, client=None, workers=None, timeout=None, **options):
    """Simulate a model for every combination of the given values.

    ``values`` maps ids to lists of values; every combination is run (with
    ``zip=True`` the lists are paired instead and must be equally long).
    ``end``, ``points``, ``times``, ``start``, ``selections``, ``amounts``
    and further keyword ``options`` are those of Model.simulate.  ``model``
    is a path, SBML text or a loaded Model (its set values apply to every
    run).  Runs go to a pool of ``workers`` local processes (default: one
    per core), or to a Dask cluster through ``client``, a
    dask.distributed.Client; the model's text is sent once per worker.
    ``timeout`` (seconds) bounds the wait for each batch of runs.  A failed
    run never stops the others: it is marked in the result's ``failed``.
    Returns a ScanResult.

    Every local worker process imports the main script, so a script must
    call scan under ``if __name__ == "__main__":``, as for any use of
    multiprocessing (a notebook or the interactive prompt need not).
    """
    m = load(model)
    text = m.sbml
    base = dict(m._overrides)
    names = list(values)
    lists = [np.atleast_1d(np.asarray(values[n], dtype=float)).ravel() for n in names]
    for n in names:
        if n not in m:
            raise KeyError(n)
    if zip:
        if len({len(a) for a in lists}) > 1:
            raise ValueError("zip=True needs lists of equal length")
        shape = (len(lists[0]) if lists else 0,)
        combos = [tuple(float(x) for x in c) for c in builtins.zip(*lists)]
    else:
        shape = tuple(len(a) for a in lists)
        combos = [tuple(float(x) for x in c) for c in itertools.product(*lists)]
    sim = dict(options, end=end, points=points, times=times, start=start,
               selections=selections, amounts=amounts)
    # the columns and, for failed points, the time grid: from the model here
    cols = ["time"] + m._selections(selections)
    grid = np.asarray(_output_times(end, points, times, start))

    outcomes = [None] * len(combos)
    indexed = list(enumerate(combos))
    if client is not None:
        outcomes = _on_dask(client, text, names, indexed, base, sim, timeout, outcomes)
    else:
        outcomes = _on_pool(workers, text, names, indexed, base, sim, timeout, outcomes)

    data = np.full(shape + (len(grid), len(cols)), np.nan)
    failed = np.zeros(shape, dtype=bool)
    errors = {}
    for k, (ok, res) in enumerate(outcomes):
        idx = np.unravel_index(k, shape) if shape else ()
        if ok:
            data[idx][: res.shape[0]] = res
        else:
            failed[idx] = True
            errors[tuple(int(i) for i in idx)] = res
            data[idx][:, 0] = grid
    out = data.view(ScanResult)
    out.columns = cols
    out.names = names
    out.axes = lists
    out.failed = failed
    out.errors = errors
    out.time = grid
    out.zipped = bool(zip)
    return out


def _on_pool(workers, text, names, indexed, base, sim, timeout, outcomes):
    workers = workers or os.cpu_count() or 1
    batches = _batches(indexed, workers * 4)
    pool = ProcessPoolExecutor(max_workers=workers, mp_context=_pool_context(),
                               initializer=_init_worker, initargs=(text,))
    finished = False
    try:
        futures = [(b, pool.submit(_pool_batch, names, [c for _, c in b], base, sim)) for b in batches]
        deadline = None if timeout is None else _time.monotonic() + timeout
        finished = all([_collect(b, f, deadline, outcomes) for b, f in futures])
    finally:
        # after a timeout, do not wait for the runs still going
        pool.shutdown(wait=finished, cancel_futures=True)
    return outcomes


def _on_dask(client, text, names, indexed, base, sim, timeout, outcomes):
    nworkers = max(1, len(client.scheduler_info().get("workers", {})))
    # One copy of the text on every worker; tasks refer to it.  A key of
    # its own for each scan: under the key of the text's hash, the release
    # of the previous scan's copy could remove this scan's.
    shared = client.scatter(text, broadcast=True, hash=False)
    batches = _batches(indexed, nworkers * 4)
    futures = [
        (b, client.submit(_dask_batch, shared, names, [c for _, c in b], base, sim, pure=False))
        for b in batches
    ]
    deadline = None if timeout is None else _time.monotonic() + timeout
    for b, f in futures:
        _collect(b, f, deadline, outcomes)
    return outcomes


def _collect(batch, future, deadline, outcomes):
    try:
        left = None if deadline is None else max(0.0, deadline - _time.monotonic())
        results = future.result(timeout=left)
    except BrokenProcessPool as e:
        # most often a script that starts a scan at its top level: every
        # worker imports the script and would start the scan again
        results = [(False, BrokenProcessPool(
            f"{e} A script that runs a scan must start it under "
            "'if __name__ == \"__main__\":', since every worker process imports the script."))
        ] * len(batch)
        ok = False
    except Exception as e:  # a lost worker, a timeout: the batch fails
        results = [(False, e)] * len(batch)
        ok = False
    else:
        ok = True
    for (k, _), r in builtins.zip(batch, results):
        outcomes[k] = r
    return ok
