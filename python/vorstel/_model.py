"""Loaded models, their time courses, sensitivities and steady states."""

import os
import tempfile

import numpy as np

from . import _core
from ._errors import Error

_METHODS = {"bdf": False, "adams": True}
_ITERATIONS = {"newton": False, "functional": True}
_SENS_METHODS = {"simultaneous": 0, "staggered": 1, "staggered1": 2}
_EVENTS = {"exact": True, "outputs": False}


def _looks_like_sbml(text):
    return text.lstrip().startswith("<")


def load(source):
    """Load an SBML model (Level 1 or 2).

    ``source`` is a file path, the SBML text itself, or a loaded Model (which
    is returned as it is).  Raises vorstel.Error when the model cannot be
    read or reduced to ODEs, FileNotFoundError for a missing file.
    """
    if isinstance(source, Model):
        return source
    if isinstance(source, bytes):
        source = source.decode("utf-8")
    if isinstance(source, str) and _looks_like_sbml(source):
        return Model(source)
    path = os.fspath(source)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return Model(text, path=path)


def _options(atol, rtol, mxstep, method, iteration, jacobian, events, halt_on_event, sens_method):
    o = _core.RunOptions()
    o.atol = float(atol)
    o.rtol = float(rtol)
    o.mxstep = int(mxstep)
    try:
        o.adams = _METHODS[method]
        o.functional = _ITERATIONS[iteration]
        o.exact_events = _EVENTS[events]
        o.sens_method = _SENS_METHODS[sens_method]
    except KeyError as e:
        raise ValueError(f"unknown choice {e.args[0]!r}") from None
    o.jacobian = bool(jacobian)
    o.halt_on_event = bool(halt_on_event)
    return o


def _output_times(end, points, times, start):
    """The start followed by the output times, as the library takes them."""
    start = float(start)
    if times is not None:
        t = np.asarray(times, dtype=float).ravel()
        if t.size and t[0] == start:
            t = t[1:]
        return [start] + t.tolist()
    if end is None:
        raise TypeError("simulate needs an end time or times=[...]")
    points = int(points)
    if points < 1:
        raise ValueError("points must be at least 1")
    return np.linspace(start, float(end), points + 1).tolist()


class Model:
    """An SBML model reduced to ODEs, ready to simulate.

    The mappings ``species``, ``parameters`` and ``compartments`` give each
    id's initial value (a species' value is its concentration, or its amount
    when it has only substance units); ``reactions`` gives each reaction's
    rate law as text.  ``m["k1"]`` reads and ``m["k1"] = 0.5`` sets the
    initial value of any of them for the runs that follow (an unknown id
    raises KeyError); the model's initial assignments read the values set
    and an initial assignment of an id set gives way to its value.
    ``m.reset()`` returns to the values of the file.
    ``ode_variables``, ``assigned_variables`` and ``constants`` list the
    ids of the reduced model by role, ``changing`` those a run shows by
    default (the ODE and assigned variables and what events change).

    The library is not thread-safe: calls from several threads take turns.
    Use processes (vorstel.scan) for parallel work.
    """

    def __init__(self, sbml, path=None):
        self.sbml = sbml
        self.path = path
        self._overrides = {}
        self._initial = None
        if path is not None:
            self._core = _core.Model(path)
        else:
            fd, tmp = tempfile.mkstemp(suffix=".xml", prefix="vorstel-")
            try:
                with os.fdopen(fd, "w", encoding="utf-8") as f:
                    f.write(sbml)
                self._core = _core.Model(tmp)
            finally:
                os.unlink(tmp)
        self.messages = self._core.load_warnings()
        self.ids = list(self._core.names())
        self._slot = {}
        for i, name in enumerate(self.ids):
            self._slot.setdefault(name, i)
        self._kinds = dict(zip(self.ids, self._core.describe()))
        neq, nass = self._core.neq, self._core.nass
        self.ode_variables = self.ids[:neq]
        self.assigned_variables = self.ids[neq : neq + nass]
        self.constants = self.ids[neq + nass :]
        # what a run shows by default: what changes, so also the constants
        # of the reduced model that events change
        targets = set(self._core.event_targets())
        self.changing = self.ode_variables + self.assigned_variables + [
            n for n in self.constants if n in targets]

    # Pickled as its text and changed values, so that a model can be sent
    # to worker processes.
    def __reduce__(self):
        return (_restore, (self.sbml, self.path, dict(self._overrides)))

    def __repr__(self):
        where = f" from {self.path!r}" if self.path else ""
        return (
            f"<vorstel.Model{where}: {len(self.species)} species, "
            f"{len(self.parameters)} parameters, {len(self.reactions)} reactions>"
        )

    # ---------------------------------------------------------- values

    def _values(self):
        if self._initial is None:
            self._initial = self._core.initial_values(self._overrides)
        return self._initial

    def _of_kind(self, kind):
        v = self._values()
        return {n: float(v[self._slot[n]]) for n in self.ids if self._kinds[n][0] == kind}

    @property
    def species(self):
        return self._of_kind("species")

    @property
    def parameters(self):
        return self._of_kind("parameter")

    @property
    def compartments(self):
        return self._of_kind("compartment")

    @property
    def reactions(self):
        return dict(self._core.reactions())

    def __contains__(self, key):
        return key in self._slot

    def __getitem__(self, key):
        if key not in self._slot:
            raise KeyError(key)
        return float(self._values()[self._slot[key]])

    def __setitem__(self, key, value):
        if key not in self._slot:
            raise KeyError(key)
        if key in self.assigned_variables:
            raise ValueError(f"{key} is defined by an assignment rule and cannot be set")
        self._overrides[key] = float(value)
        self._initial = None

    def reset(self):
        """Forget every value set on the model."""
        self._overrides.clear()
        self._initial = None

    def _merged(self, values):
        merged = dict(self._overrides)
        if values:
            for k, v in values.items():
                if k not in self._slot:
                    raise KeyError(k)
                merged[k] = float(v)
        return merged

    # ------------------------------------------------------ selections

    def _column(self, sel, amounts):
        """A function of (time, values[point, slot]) giving one column."""
        if sel.startswith("[") and sel.endswith("]"):
            sid, want = sel[1:-1], "concentration"
        else:
            sid, want = sel, "amount" if amounts else None
        if sid not in self._slot:
            raise KeyError(sid)
        i = self._slot[sid]
        kind, comp, only_amount = self._kinds[sid]
        if kind != "species" or not comp or comp not in self._slot:
            if want == "concentration":
                raise ValueError(f"{sid} is not a species: it has no concentration")
            return lambda v: v[:, i]
        c = self._slot[comp]
        if want is None:
            want = "amount" if only_amount else "concentration"
        if only_amount:
            return (lambda v: v[:, i]) if want == "amount" else (lambda v: v[:, i] / v[:, c])
        return (lambda v: v[:, i] * v[:, c]) if want == "amount" else (lambda v: v[:, i])

    def _selections(self, selections):
        if selections is None:
            return list(self.changing)
        if isinstance(selections, str):
            selections = [selections]
        return [s for s in selections if s != "time"]

    # ------------------------------------------------------------ runs

    def simulate(
        self,
        end=None,
        points=100,
        *,
        times=None,
        start=0.0,
        selections=None,
        amounts=False,
        values=None,
        atol=1e-18,
        rtol=1e-10,
        mxstep=10000,
        method="bdf",
        iteration="newton",
        jacobian=True,
        events="exact",
        halt_on_event=False,
    ):
        """Simulate a time course.

        Output times are ``points`` equal steps from ``start`` to ``end``, or
        the increasing ``times``.  ``selections`` lists the columns after
        time: ids of species (concentrations, or amounts with
        ``amounts=True``; a species with only substance units is an amount
        either way), ``"[S]"`` for the concentration of S, compartments,
        parameters and assigned variables; by default what changes: the ODE
        and assigned variables and the ids events change.  ``values`` sets initial values for this run only.
        ``method`` is "bdf" or "adams", ``iteration`` "newton" or
        "functional"; ``events`` "exact" or "outputs" (checked at output
        times only).  Returns a Result; raises vorstel.Error on failure, whose
        ``result`` holds the points reached when the integration stopped.
        """
        t = _output_times(end, points, times, start)
        cols = self._selections(selections)
        fns = [self._column(s, amounts) for s in cols]
        o = _options(atol, rtol, mxstep, method, iteration, jacobian, events, halt_on_event, "simultaneous")
        try:
            time, v, _, code, completed, warnings = self._core.simulate(t, self._merged(values), o,
                                                                        False)
        except Error as e:
            if getattr(e, "_partial", None) is not None:
                time, v = e._partial
                e.result = Result(self._table(time, v, fns), ["time"] + cols)
                e.result.completed = False
                e.result.code = e.code
                del e._partial
            raise
        r = Result(self._table(time, v, fns), ["time"] + cols)
        r.messages = warnings
        r.completed = completed
        r.code = code
        return r

    @staticmethod
    def _table(time, v, fns):
        return np.column_stack([time] + [f(v) for f in fns]) if fns else time[:, None]

    def sensitivities(
        self,
        end=None,
        points=100,
        parameters=None,
        *,
        times=None,
        start=0.0,
        values=None,
        atol=1e-18,
        rtol=1e-10,
        mxstep=10000,
        method="bdf",
        iteration="newton",
        jacobian=True,
        events="exact",
        sens_method="simultaneous",
    ):
        """Forward sensitivities d(variable)/d(parameter) over a time course.

        ``parameters`` are ids of constants (parameters, compartments,
        constant species), by default all of them.  Returns a Sensitivities
        array of shape [time, variable, parameter] whose ``time``,
        ``variables`` (the ODE variables) and ``parameters`` name its axes.
        """
        t = _output_times(end, points, times, start)
        if parameters is None:
            parameters = list(self.constants)
        elif isinstance(parameters, str):
            parameters = [parameters]
        cols = []
        for p in parameters:
            if p not in self._slot:
                raise KeyError(p)
            if p not in self.constants:
                raise ValueError(f"{p} is not a constant of the model: it has no sensitivities")
            cols.append(self.constants.index(p))
        o = _options(atol, rtol, mxstep, method, iteration, jacobian, events, False, sens_method)
        time, _, s, _, _, _ = self._core.simulate(t, self._merged(values), o, True)
        out = np.asarray(s[:, :, cols]).view(Sensitivities)
        out.time = time
        out.variables = list(self.ode_variables)
        out.parameters = list(parameters)
        return out

    def steady_state(self, *, values=None, tol=1e-9, max_time=1e7, atol=1e-18, rtol=1e-10,
                     mxstep=10000, method="bdf", iteration="newton", jacobian=True):
        """Integrate until every rate of change is at most ``tol`` in size.

        Returns a SteadyState: a dict from the ids of the ODE and assigned
        variables to their values, with the time it was reached as ``time``.
        Raises vorstel.Error when no steady state is reached by ``max_time``.
        """
        o = _options(atol, rtol, mxstep, method, iteration, jacobian, "exact", False, "simultaneous")
        reached, v = self._core.steady_state(self._merged(values), o, float(tol), float(max_time))
        out = SteadyState((n, float(v[self._slot[n]])) for n in self.ode_variables + self.assigned_variables)
        out.time = reached
        return out


def _restore(sbml, path, overrides):
    m = Model(sbml)
    m.path = path
    for k, v in overrides.items():
        m[k] = v
    return m


class SteadyState(dict):
    """A steady state: values by id, and the ``time`` it was reached."""

    time = float("nan")


class Result(np.ndarray):
    """A time course: a 2-D array of points x columns with named columns.

    ``r["S1"]`` is a column, ``r.time`` the times, ``r.columns`` the names
    (the first is "time").  ``r.to_pandas()`` makes a DataFrame,
    ``r.plot()`` draws it with matplotlib.
    """

    def __new__(cls, data, columns):
        obj = np.asarray(data, dtype=float).view(cls)
        obj.columns = list(columns)
        obj.messages = []
        obj.completed = True
        obj.code = 0
        return obj

    def __array_finalize__(self, obj):
        if obj is None:
            return
        cols = getattr(obj, "columns", None)
        self.columns = cols if cols is not None and self.ndim == 2 and self.shape[1] == len(cols) else None
        self.messages = getattr(obj, "messages", [])
        self.completed = getattr(obj, "completed", True)
        self.code = getattr(obj, "code", 0)

    def __getitem__(self, key):
        if isinstance(key, str):
            if not self.columns or key not in self.columns:
                raise KeyError(key)
            return np.asarray(self)[:, self.columns.index(key)]
        return super().__getitem__(key)

    def __reduce__(self):
        return (Result, (np.asarray(self), self.columns))

    @property
    def time(self):
        return self["time"]

    def to_pandas(self):
        """The time course as a pandas DataFrame (needs pandas)."""
        try:
            import pandas as pd
        except ImportError:
            raise ImportError(
                "to_pandas needs pandas: apt-get install python3-pandas (or pip install pandas)"
            ) from None
        return pd.DataFrame(np.asarray(self), columns=self.columns)

    def plot(self, *args, **kwargs):
        """Draw the time course; see vorstel.plot."""
        from ._plot import plot

        return plot(self, *args, **kwargs)


class Sensitivities(np.ndarray):
    """Sensitivities of shape [time, variable, parameter], axes named by
    ``time``, ``variables`` and ``parameters``."""

    def __array_finalize__(self, obj):
        if obj is None:
            return
        self.time = getattr(obj, "time", None)
        self.variables = getattr(obj, "variables", None)
        self.parameters = getattr(obj, "parameters", None)

    def get(self, variable, parameter):
        """The time course of d(variable)/d(parameter)."""
        return np.asarray(self)[:, self.variables.index(variable), self.parameters.index(parameter)]


__all__ = ["load", "Model", "Result", "Sensitivities", "SteadyState", "Error"]
