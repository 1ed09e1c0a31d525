"""Scans in local processes and on a Dask LocalCluster, checked against single
runs and analytic solutions; failed points are marked and the rest done."""

import os
import subprocess
import sys

import numpy as np
import pytest

import vorstel


def isomerisation(t, kf, kr):
    K = kf + kr
    return kr / K + (1 - kr / K) * np.exp(-K * t)


def check_against_single_runs(model, r, values, **run):
    for idx in np.ndindex(r.failed.shape):
        point = r.point(idx)
        single = model.simulate(values=point, **run)
        np.testing.assert_allclose(r[idx], np.asarray(single), rtol=1e-12, atol=1e-15)


def test_grid_scan_in_local_processes(example):
    m = vorstel.load(example("decay-l1.xml"))
    kf, kr = [0.5, 1.0, 2.0], [1.0, 3.0]
    r = vorstel.scan(m, {"kf": kf, "kr": kr}, end=2, points=10, workers=2, timeout=120)
    assert r.shape == (3, 2, 11, 3)
    assert r.columns == ["time", "A", "B"] and r.names == ["kf", "kr"]
    assert not r.failed.any() and r.errors == {}
    for i, a in enumerate(kf):
        for j, b in enumerate(kr):
            np.testing.assert_allclose(r["A"][i, j], isomerisation(r.time, a, b), rtol=1e-7,
                                       atol=1e-9)
    check_against_single_runs(m, r, None, end=2, points=10)


def test_a_dose_scan_over_an_initial_assignment_starts_each_run_from_its_dose(data):
    # initial.xml: S(0) = dose by an initial assignment, [S] = dose exp(-t / 2)
    m = vorstel.load(data("initial.xml"))
    doses = [1.0, 2.0, 5.0]
    r = vorstel.scan(m, {"dose": doses}, end=2, points=8, selections=["S"], workers=2,
                     timeout=120)
    assert not r.failed.any()
    for i, d in enumerate(doses):
        np.testing.assert_allclose(r["S"][i], d * np.exp(-0.5 * r.time), rtol=1e-7)
    check_against_single_runs(m, r, None, end=2, points=8, selections=["S"])


def test_zipped_scan_pairs_the_lists(example):
    m = vorstel.load(example("decay-l1.xml"))
    r = vorstel.scan(example("decay-l1.xml"), {"kf": [1.0, 2.0, 4.0], "kr": [1.0, 0.5, 2.0]},
                     zip=True, end=1, points=5, selections=["A"], workers=2, timeout=120)
    assert r.shape == (3, 6, 2)
    assert r.point(2) == {"kf": 4.0, "kr": 2.0}
    for i, (a, b) in enumerate([(1.0, 1.0), (2.0, 0.5), (4.0, 2.0)]):
        np.testing.assert_allclose(r["A"][i], isomerisation(r.time, a, b), rtol=1e-7, atol=1e-9)
    with pytest.raises(ValueError):
        vorstel.scan(m, {"kf": [1.0], "kr": [1.0, 2.0]}, zip=True, end=1)


def test_values_set_on_the_model_apply_to_every_point(example):
    m = vorstel.load(example("decay-l1.xml"))
    m["kr"] = 2.0
    r = vorstel.scan(m, {"kf": [1.0, 3.0]}, end=1, points=4, workers=1, timeout=120)
    for i, a in enumerate([1.0, 3.0]):
        np.testing.assert_allclose(r["A"][i], isomerisation(r.time, a, 2.0), rtol=1e-7, atol=1e-9)


def test_failed_points_are_marked_and_the_rest_done(data):
    m = vorstel.load(data("blowup.xml"))
    r = vorstel.scan(m, {"k": [1.0, -1.0, 0.5]}, end=2, points=4, mxstep=500, workers=2,
                     timeout=120)
    assert list(r.failed) == [False, True, False]
    assert set(r.errors) == {(1,)}
    assert isinstance(r.errors[(1,)], vorstel.Error) and r.errors[(1,)].code < 0
    assert np.isnan(r["S"][1]).all()
    np.testing.assert_array_equal(r["time"][1], r.time)
    for i, k in [(0, 1.0), (2, 0.5)]:
        np.testing.assert_allclose(r["S"][i], 1 / (1 + k * r.time), rtol=1e-7)


def test_unknown_scan_ids_are_key_errors(example):
    with pytest.raises(KeyError):
        vorstel.scan(example("decay-l1.xml"), {"zz": [1.0]}, end=1)


def loaded_models():
    import vorstel._scan

    return len(vorstel._scan._models)


def test_scan_on_a_dask_local_cluster_of_processes(example, monkeypatch):
    distributed = pytest.importorskip("distributed")
    m = vorstel.load(example("enzyme.xml"))
    values = {"kon": [0.5, 1.0, 2.0], "kcat": [0.4, 0.8]}
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster, timeout="60s") as client:
        scattered, submitted = [], []
        real_scatter, real_submit = client.scatter, client.submit

        def scatter(data, **kw):
            f = real_scatter(data, **kw)
            scattered.append((data, kw, f.key))
            return f

        def submit(fn, *args, **kw):
            submitted.append(args)
            return real_submit(fn, *args, **kw)

        monkeypatch.setattr(client, "scatter", scatter)
        monkeypatch.setattr(client, "submit", submit)
        r = vorstel.scan(m, values, end=5, points=20, selections=["S", "P"], client=client,
                         timeout=120)
        # the model's text went to every worker once; each task names it by
        # its key and does not carry it
        assert [(d, kw.get("broadcast")) for d, kw, _ in scattered] == [(m.sbml, True)]
        assert submitted and all(m.sbml not in args for args in submitted)
        assert all(isinstance(args[0], distributed.Future) for args in submitted)
        # and each worker read the model once for all its runs
        per_worker = client.run(loaded_models)
        assert set(per_worker.values()) <= {0, 1} and sum(per_worker.values()) >= 1
        # scans that follow one another on the same client each get a copy
        # under a key of its own: the release of one scan's copy never
        # takes away the next one's
        again = [vorstel.scan(m, {"kon": [1.0, 2.0]}, end=1, points=2, client=client, timeout=60)
                 for _ in range(12)]
        assert [int(x.failed.sum()) for x in again] == [0] * 12
        assert len({key for _, _, key in scattered}) == len(scattered) == 13
    assert r.shape == (3, 2, 21, 3)
    assert not r.failed.any()
    check_against_single_runs(m, r, None, end=5, points=20, selections=["S", "P"])
    np.testing.assert_allclose(r["S"][..., 0], 10.0)


def test_a_script_that_scans_at_its_top_level_is_told_what_to_do(tmp_path, example):
    script = tmp_path / "scan_without_guard.py"
    script.write_text(
        "import vorstel\n"
        f"s = vorstel.scan({example('decay-l1.xml')!r}, {{'kf': [1.0, 2.0]}}, end=1, points=2,\n"
        "                 workers=1, timeout=60)\n"
        "print(s.failed.all(), s.errors[(0,)])\n")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(vorstel.__file__)))
    p = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=120,
                       cwd=tmp_path, env=env)
    assert p.returncode == 0
    assert p.stdout.startswith("True ") and 'if __name__ == "__main__":' in p.stdout
