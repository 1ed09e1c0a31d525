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


@pytest.fixture(autouse=True)
def time_limit():
    """Every test ends within two minutes: a stuck worker fails the test
    instead of hanging the suite."""
    import signal

    def expired(signum, frame):
        raise TimeoutError("test ran longer than 120 s")

    old = signal.signal(signal.SIGALRM, expired)
    signal.alarm(120)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, old)
