"""Vorstel: simulate SBML models from Python.

    import vorstel
    m = vorstel.load("examples/enzyme.xml")
    r = m.simulate(20, points=200)
    r.plot(file="enzyme.png")

load() reads a model (path or SBML text); Model.simulate() returns a
Result, a NumPy array with named columns; Model.sensitivities() and
Model.steady_state() give forward sensitivities and steady states;
scan() runs a model over a grid of values in local processes or on a Dask
cluster.  Failures raise vorstel.Error with the library log's code, type
and text.

The library underneath keeps one process-wide log and is not thread-safe:
the package makes calls from several threads take turns, so use processes
(scan() does) for parallel work.
"""

from ._errors import Error
from ._model import Model, Result, Sensitivities, SteadyState, load
from ._plot import plot
from ._scan import ScanResult, scan

__version__ = "0.1.0"

__all__ = [
    "Error",
    "Model",
    "Result",
    "ScanResult",
    "Sensitivities",
    "SteadyState",
    "load",
    "plot",
    "scan",
]
