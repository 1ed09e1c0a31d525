"""Loading, values by id, time courses and their columns, against analytic
solutions."""

import pathlib
import pickle
import threading

import numpy as np
import pytest

import vorstel


def isomerisation(t, kf=2.0, kr=1.0, a0=1.0, total=1.0):
    """A <-> B with rates kf, kr: A(t) for A(0) = a0, A + B = total."""
    K = kf + kr
    a_inf = kr * total / K
    return a_inf + (a0 - a_inf) * np.exp(-K * t)


# ------------------------------------------------------------------ loading


def test_load_from_path_text_pathlike_and_model_give_the_same_model(example):
    path = example("decay-l1.xml")
    text = pathlib.Path(path).read_text()
    models = [vorstel.load(path), vorstel.load(text), vorstel.load(pathlib.Path(path)),
              vorstel.load(text.encode())]
    assert vorstel.load(models[0]) is models[0]
    for m in models:
        assert m.species == {"A": 1.0, "B": 0.0}
        assert m.parameters == {"kf": 2.0, "kr": 1.0}
        assert m.compartments == {"cell": 1.0}
        assert m.reactions == {"iso": "cell * (kf * A - kr * B)"}


def test_mappings_of_a_model_with_assignment_rules(example):
    m = vorstel.load(example("dosing.xml"))
    assert m.species == {"drug": 5.0}
    assert m.compartments == {"plasma": 2.0}
    # the assigned parameters hold their rule's value at the start
    assert m.parameters["amount"] == pytest.approx(10.0)
    assert m.parameters["eliminated"] == pytest.approx(0.0)
    assert m.parameters["kel"] == 0.3
    assert m.assigned_variables == ["amount", "eliminated"]


@pytest.mark.parametrize(
    "source, code",
    [
        ("<sbml>not closed", 1006),  # libsbml: XML content is not well-formed
        ('<?xml version="1.0"?><notsbml/>', None),
    ],
)
def test_unreadable_models_raise_error_with_the_log(source, code):
    with pytest.raises(vorstel.Error) as info:
        vorstel.load(source)
    e = info.value
    assert e.type in ("error", "fatal")
    assert e.entries and all(len(x) == 3 for x in e.entries)
    if code is not None:
        assert e.code == code
    assert e.message


def test_a_missing_file_is_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        vorstel.load(tmp_path / "none.xml")


def test_errors_survive_pickling():
    e = vorstel.Error("text", 40000, 1, [(1, 40000, "text"), (2, 5, "w")])
    f = pickle.loads(pickle.dumps(e))
    assert (f.message, f.code, f.type, f.entries) == ("text", 40000, "error",
                                                      [("error", 40000, "text"), ("warning", 5, "w")])


# ----------------------------------------------------------- values by id


def test_get_set_and_reset_values_by_id(example):
    m = vorstel.load(example("decay-l1.xml"))
    assert m["kf"] == 2.0
    m["kf"] = 0.5
    m["A"] = 0.25
    assert m["kf"] == 0.5 and m.parameters["kf"] == 0.5 and m.species["A"] == 0.25
    m.reset()
    assert m["kf"] == 2.0 and m["A"] == 1.0


@pytest.mark.parametrize("op", ["get", "set"])
def test_unknown_ids_are_key_errors(example, op):
    m = vorstel.load(example("decay-l1.xml"))
    with pytest.raises(KeyError):
        if op == "get":
            m["nothing"]
        else:
            m["nothing"] = 1.0


def test_an_assigned_variable_cannot_be_set(example):
    m = vorstel.load(example("dosing.xml"))
    with pytest.raises(ValueError):
        m["amount"] = 3.0


# ------------------------------------------------------------ time courses


def test_time_course_matches_the_analytic_solution(example):
    r = vorstel.load(example("decay-l1.xml")).simulate(2, points=20)
    assert r.columns == ["time", "A", "B"]
    assert r.shape == (21, 3)
    np.testing.assert_allclose(r.time, np.linspace(0, 2, 21))
    np.testing.assert_allclose(r["A"], isomerisation(r.time), rtol=1e-7, atol=1e-9)
    np.testing.assert_allclose(r["B"], 1 - isomerisation(r.time), rtol=1e-7, atol=1e-9)


@pytest.mark.parametrize(
    "changes, expected",
    [
        ({"kf": 0.5}, dict(kf=0.5)),
        ({"kr": 3.0}, dict(kr=3.0)),
        ({"A": 0.4}, dict(a0=0.4, total=0.4)),
        ({"A": 0.4, "B": 0.6, "kf": 1.0}, dict(a0=0.4, kf=1.0)),
    ],
)
def test_set_values_change_the_run_as_the_analytic_solution_says(example, changes, expected):
    m = vorstel.load(example("decay-l1.xml"))
    for k, v in changes.items():
        m[k] = v
    r = m.simulate(1.5, points=15)
    np.testing.assert_allclose(r["A"], isomerisation(r.time, **expected), rtol=1e-7, atol=1e-9)
    # values= applies to one run only, on top of the model's
    m.reset()
    once = m.simulate(1.5, points=15, values=changes)
    np.testing.assert_allclose(once["A"], r["A"], rtol=1e-12)
    np.testing.assert_allclose(m.simulate(1.5, points=15)["A"], isomerisation(r.time), rtol=1e-7,
                               atol=1e-9)


def initial_assignments(t, p=1.0, dose=3.0, k=0.5):
    """initial.xml: [X](t) = 2 p exp(-k t), [S](t) = dose exp(-k t)."""
    return 2 * p * np.exp(-k * t), dose * np.exp(-k * t)


def test_set_values_are_read_by_the_initial_assignments(data):
    m = vorstel.load(data("initial.xml"))
    r = m.simulate(2, points=8, selections=["X", "S"])
    x, s = initial_assignments(r.time)
    np.testing.assert_allclose(r["X"], x, rtol=1e-7)
    np.testing.assert_allclose(r["S"], s, rtol=1e-7)
    m["p"] = 10
    assert m["q"] == 20 and m["X"] == 20 and m.parameters["q"] == 20
    r = m.simulate(2, points=8, selections=["X", "S"])
    x, s = initial_assignments(r.time, p=10)
    np.testing.assert_allclose(r["X"], x, rtol=1e-7)
    np.testing.assert_allclose(r["S"], s, rtol=1e-7)
    # values= on top of the model's, for one run
    once = m.simulate(2, points=8, selections=["X", "S"], values={"dose": 7})
    x, s = initial_assignments(once.time, p=10, dose=7)
    np.testing.assert_allclose(once["X"], x, rtol=1e-7)
    np.testing.assert_allclose(once["S"], s, rtol=1e-7)
    # a value set for a quantity an initial assignment gives replaces it
    again = m.simulate(2, points=8, selections=["X"], values={"q": 5})
    np.testing.assert_allclose(again["X"], 5 * np.exp(-0.5 * again.time), rtol=1e-7)
    m.reset()
    assert m["X"] == 2
    np.testing.assert_allclose(m.simulate(2, points=8, selections=["X"])["X"],
                               initial_assignments(r.time)[0], rtol=1e-7)


def test_a_compartment_set_keeps_the_amounts_the_file_gives(example):
    # decay-l1.xml gives A as an amount of 1 in cell: in a cell of size 2
    # it starts at a concentration of 0.5, as with the command's --set
    m = vorstel.load(example("decay-l1.xml"))
    m["cell"] = 2
    assert m["A"] == 0.5
    r = m.simulate(1, points=1, selections=["A"], amounts=True)
    assert r["A"][0] == 1


def test_steady_state_and_sensitivities_start_from_the_values_set(data):
    m = vorstel.load(data("initial.xml"))
    state = m.steady_state(values={"dose": 7, "k": 2.0}, tol=1e-12)
    assert abs(state["S"]) < 1e-6 and abs(state["X"]) < 1e-6
    # d[S]/dk = -t dose exp(-k t) from the start dose gives
    s = m.sensitivities(2, points=4, parameters=["k"], values={"dose": 7})
    np.testing.assert_allclose(s.get("S", "k"), -s.time * 7 * np.exp(-0.5 * s.time), rtol=1e-5,
                               atol=1e-9)


def test_explicit_times_and_start(example):
    m = vorstel.load(example("decay-l1.xml"))
    times = [0.7, 0.8, 1.3, 4.0]
    r = m.simulate(times=times, start=0.5)
    np.testing.assert_array_equal(r.time, [0.5] + times)
    # the model is autonomous: the course is the one from 0, shifted
    np.testing.assert_allclose(r["A"], isomerisation(r.time - 0.5), rtol=1e-7, atol=1e-9)


@pytest.mark.parametrize("bad", [dict(times=[1.0, 1.0]), dict(times=[2.0, 1.0]),
                                 dict(times=[0.5], start=1.0), dict(end=1, points=0)])
def test_bad_output_times_are_value_errors(example, bad):
    with pytest.raises(ValueError):
        vorstel.load(example("decay-l1.xml")).simulate(**bad)


def test_concentrations_and_amounts_in_a_compartment_of_size_2(data):
    m = vorstel.load(data("decay2.xml"))
    r = m.simulate(4, points=8, selections=["S", "[S]", "cell", "k"])
    c = np.exp(-0.5 * r.time)
    np.testing.assert_allclose(r["S"], c, rtol=1e-7)
    np.testing.assert_allclose(r["[S]"], c, rtol=1e-7)
    np.testing.assert_array_equal(r["cell"], 2.0)
    np.testing.assert_array_equal(r["k"], 0.5)
    a = m.simulate(4, points=8, selections=["S", "[S]"], amounts=True)
    np.testing.assert_allclose(a["S"], 2 * c, rtol=1e-7)
    np.testing.assert_allclose(a["[S]"], c, rtol=1e-7)
    # a larger compartment holds more of the same concentration
    m["cell"] = 3.0
    np.testing.assert_allclose(m.simulate(4, points=8, amounts=True)["S"], 3 * c, rtol=1e-7)


def test_selection_errors(data):
    m = vorstel.load(data("decay2.xml"))
    with pytest.raises(KeyError):
        m.simulate(1, selections=["nothing"])
    with pytest.raises(ValueError):
        m.simulate(1, selections=["[k]"])


@pytest.mark.parametrize(
    "options",
    [dict(method="adams"), dict(iteration="functional", method="adams"), dict(jacobian=False),
     dict(rtol=1e-8, atol=1e-12), dict(events="outputs")],
)
def test_methods_and_tolerances_reach_the_same_solution(example, options):
    r = vorstel.load(example("decay-l1.xml")).simulate(2, points=10, **options)
    np.testing.assert_allclose(r["A"], isomerisation(r.time), rtol=1e-5, atol=1e-7)


@pytest.mark.parametrize("bad", [dict(method="rk4"), dict(iteration="picard"), dict(events="never")])
def test_unknown_choices_are_value_errors(example, bad):
    with pytest.raises(ValueError):
        vorstel.load(example("decay-l1.xml")).simulate(1, **bad)


def test_conservation_in_the_enzyme_model(example):
    r = vorstel.load(example("enzyme.xml")).simulate(20, points=50)
    np.testing.assert_allclose(r["E"] + r["ES"], 1.0, rtol=1e-8)
    np.testing.assert_allclose(r["S"] + r["ES"] + r["P"], 10.0, rtol=1e-8)


def test_events_checked_at_output_times_and_assignment_rules(example):
    m = vorstel.load(example("dosing.xml"))
    r = m.simulate(10, points=10, events="outputs", selections=["drug", "amount", "given"])
    t = r.time
    # drug falls below 1 at ln(5)/0.3 = 5.36; the check at t = 6 adds the dose
    before = t <= 5
    np.testing.assert_allclose(r["drug"][before], 5 * np.exp(-0.3 * t[before]), rtol=1e-7)
    after = t >= 6
    d6 = 5 * np.exp(-0.3 * 6) + 4
    np.testing.assert_allclose(r["drug"][after], d6 * np.exp(-0.3 * (t[after] - 6)), rtol=1e-6)
    np.testing.assert_allclose(r["amount"], 2 * r["drug"], rtol=1e-12)
    np.testing.assert_array_equal(r["given"], np.where(after, 9.0, 5.0))


def test_events_located_exactly_by_default(example):
    m = vorstel.load(example("dosing.xml"))
    r = m.simulate(10, points=10, selections=["drug", "given"])
    t = r.time
    # drug reaches the threshold 1 at ln(5)/0.3 and the dose of 4 is added then
    fired = np.log(5) / 0.3
    before, after = t < fired, t > fired
    np.testing.assert_allclose(r["drug"][before], 5 * np.exp(-0.3 * t[before]), rtol=1e-7)
    np.testing.assert_allclose(r["drug"][after], 5 * np.exp(-0.3 * (t[after] - fired)), rtol=1e-6)
    np.testing.assert_array_equal(r["given"], np.where(after, 9.0, 5.0))


def test_a_failed_integration_raises_error_with_the_solver_code(data):
    m = vorstel.load(data("blowup.xml"))
    m["k"] = -1.0
    with pytest.raises(vorstel.Error) as info:
        m.simulate(2, points=4, mxstep=500)
    assert info.value.code < 0  # a CVODES flag
    assert info.value.type == "error"
    # S' = S^2 from S = 1 is 1 / (1 - t): the points before the blow-up at 1
    reached = info.value.result
    assert reached.columns == ["time", "S"] and not reached.completed
    np.testing.assert_allclose(reached.time, [0.0, 0.5])
    np.testing.assert_allclose(reached["S"], 1 / (1 - reached.time), rtol=1e-7)
    # the log is cleared for each call: the next run is not affected
    m.reset()
    r = m.simulate(2, points=4)
    np.testing.assert_allclose(r["S"], 1 / (1 + r.time), rtol=1e-7)


# --------------------------------------------------------------- results


def test_result_is_an_array_with_named_columns(example):
    r = vorstel.load(example("decay-l1.xml")).simulate(1, points=4)
    assert isinstance(r, np.ndarray)
    assert r[2, 0] == pytest.approx(0.5)
    assert r[1:3].columns == r.columns
    with pytest.raises(KeyError):
        r["C"]
    back = pickle.loads(pickle.dumps(r))
    assert back.columns == r.columns and np.array_equal(back, r)
    df = r.to_pandas()
    assert list(df.columns) == ["time", "A", "B"]
    np.testing.assert_array_equal(df["A"].to_numpy(), r["A"])


# ------------------------------------------------ steady states, sensitivities


def test_steady_state_of_the_isomerisation(example):
    s = vorstel.load(example("decay-l1.xml")).steady_state()
    assert s["A"] == pytest.approx(1 / 3, rel=1e-6)
    assert s["B"] == pytest.approx(2 / 3, rel=1e-6)
    assert s.time > 0


def test_steady_state_of_one_variable(data):
    # one ODE variable: decays to 0
    s = vorstel.load(data("decay2.xml")).steady_state(tol=1e-10)
    assert abs(s["S"]) < 1e-9


def test_an_oscillator_has_no_steady_state(example):
    with pytest.raises(vorstel.Error) as info:
        vorstel.load(example("brusselator.xml")).steady_state(max_time=60)
    assert "steady state" in info.value.message


def test_sensitivities_match_the_analytic_derivatives(example):
    m = vorstel.load(example("decay-l1.xml"))
    s = m.sensitivities(2, 10, parameters=["kf", "kr"])
    assert s.shape == (11, 2, 2)
    assert s.variables == ["A", "B"] and s.parameters == ["kf", "kr"]
    t, K = s.time, 3.0
    e = np.exp(-K * t)
    # A = kr/K + (1 - kr/K) e^{-Kt} with K = kf + kr
    dA_dkf = -1 / K**2 + e / K**2 - (2 / 3) * t * e
    dA_dkr = 1 / K - 1 / K**2 - (1 / K - 1 / K**2) * e - (2 / 3) * t * e
    np.testing.assert_allclose(s.get("A", "kf"), dA_dkf, atol=1e-6)
    np.testing.assert_allclose(s.get("A", "kr"), dA_dkr, atol=1e-6)
    np.testing.assert_allclose(s[:, 1, :], -s[:, 0, :], atol=1e-9)  # A + B stays 1
    every = m.sensitivities(2, 10)
    assert every.parameters == m.constants


def test_sensitivity_parameters_must_be_constants(example):
    m = vorstel.load(example("decay-l1.xml"))
    with pytest.raises(KeyError):
        m.sensitivities(1, 2, parameters=["zz"])
    with pytest.raises(ValueError):
        m.sensitivities(1, 2, parameters=["A"])


# ------------------------------------------------------------------ threads


def test_threads_take_turns_and_get_the_results_of_single_runs(example):
    m = vorstel.load(example("enzyme.xml"))
    single = {k: np.asarray(m.simulate(5, 50, values={"kon": k})) for k in (0.5, 1.0, 2.0, 4.0)}
    got, failures = {}, []

    def work(k):
        try:
            for _ in range(3):
                got[k] = np.asarray(m.simulate(5, 50, values={"kon": k}))
        except Exception as e:  # reported below
            failures.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in single]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert not failures
    for k in single:
        np.testing.assert_array_equal(got[k], single[k])
