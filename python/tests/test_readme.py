"""The Python examples of the README run as written: the first draws the
picture the README shows, the scans agree with single runs, and the
cluster example works against a scheduler at the address it is given."""

import importlib.util
import itertools
import os
import pathlib

import numpy as np
import pytest

import vorstel
ROOT = pathlib.Path(__file__).resolve().parents[2]

spec = importlib.util.spec_from_file_location("readme_python", ROOT / "docs" / "readme_python.py")
readme_python = importlib.util.module_from_spec(spec)
spec.loader.exec_module(readme_python)


@pytest.fixture
def blocks(tmp_path, monkeypatch):
    """The README's Python examples, to be run in a scratch folder that
    has the repository's examples and an empty docs folder."""
    os.symlink(ROOT / "examples", tmp_path / "examples")
    (tmp_path / "docs").mkdir()
    monkeypatch.chdir(tmp_path)
    return readme_python.examples()


def run(code):
    namespace = {"__name__": "__main__"}
    exec(compile(code, "README.md", "exec"), namespace)
    return namespace


def test_the_readme_has_its_three_python_examples(blocks):
    assert len(blocks) == 3
    assert 'file="docs/enzyme.png"' in blocks[0]
    assert "tcp://HOST:8786" in blocks[2]
    assert (ROOT / "docs" / "enzyme.png").read_bytes()[:4] == b"\x89PNG"


def test_first_example_draws_the_picture(blocks, tmp_path):
    pytest.importorskip("matplotlib")
    ns = run(blocks[0])
    assert (tmp_path / "docs" / "enzyme.png").read_bytes()[:4] == b"\x89PNG"
    r, m = ns["r"], ns["m"]
    assert m["kcat"] == 0.4 and r.shape == (301, 5)
    # the enzyme is conserved, and so is the substrate in S, ES and P
    np.testing.assert_allclose(r["E"] + r["ES"], 1.0, rtol=1e-8)
    np.testing.assert_allclose(r["S"] + r["ES"] + r["P"], 10.0, rtol=1e-8)


def test_scans_of_the_readme_locally_and_on_a_scheduler(blocks):
    distributed = pytest.importorskip("distributed")
    local = run(blocks[1])["s"]
    assert local.shape == (3, 2, 301, 2) and not local.failed.any()
    m = vorstel.load(str(ROOT / "examples" / "enzyme.xml"))
    for (i, kcat), (j, s0) in itertools.product(enumerate([0.2, 0.4, 0.8]), enumerate([5.0, 10.0])):
        single = m.simulate(30, points=300, selections=["P"], values={"kcat": kcat, "S": s0})
        np.testing.assert_allclose(local["P"][i, j], single["P"], rtol=1e-12)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster:
        code = blocks[2].replace("tcp://HOST:8786", cluster.scheduler_address)
        ns = run(code)
        ns["client"].close()
    np.testing.assert_allclose(ns["s"], local, rtol=1e-12)
