"""cmake --install puts a package into the prefix's Python site folder that
imports and runs from there, with the installed library."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import vorstel

BUILD = pathlib.Path(vorstel._core.__file__).resolve().parents[2]

PROBE = r"""
import math, sys, vorstel
m = vorstel.load(sys.argv[1])
r = m.simulate(1, points=2)
K = 3.0
expected = 1 / K + (1 - 1 / K) * math.exp(-K)
assert abs(r["A"][-1] - expected) < 1e-8, r["A"][-1]
libs = [l.split()[-1] for l in open("/proc/self/maps") if "libVorstel" in l]
print(vorstel.__file__)
print(sorted(set(libs))[0])
"""


@pytest.mark.skipif(not (BUILD / "CMakeCache.txt").exists() or shutil.which("cmake") is None,
                    reason="needs the CMake build tree the package was built in")
def test_installed_package_runs_from_the_prefix(tmp_path, example):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    site = prefix / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / "dist-packages"
    assert (site / "vorstel" / "__init__.py").exists()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    p = subprocess.run([sys.executable, "-c", PROBE, example("decay-l1.xml")], env=env,
                       cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr
    package, library = p.stdout.split()
    assert package.startswith(str(site))
    # the installed module found the installed library, not the build's
    assert library.startswith(str(prefix / "lib"))
