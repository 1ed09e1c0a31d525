import os
import pathlib

import pytest

# Plots are drawn without a display.
os.environ.setdefault("MPLBACKEND", "Agg")

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent


@pytest.fixture
def data():
    """Path of a fixture model in python/tests/data."""
    return lambda name: str(HERE / "data" / name)


@pytest.fixture
def example():
    """Path of a model in examples/."""
    return lambda name: str(ROOT / "examples" / name)
