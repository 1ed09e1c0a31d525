"""python3 -m vorstel through a real process: options, outputs, exit status."""

import csv
import io
import os
import subprocess
import sys

import numpy as np
import pytest


def run(*args, stdin=None):
    p = subprocess.run([sys.executable, "-m", "vorstel", *args], capture_output=True, text=True,
                       input=stdin, env=dict(os.environ), timeout=120)
    return p.returncode, p.stdout, p.stderr


def table(text, sep=","):
    rows = list(csv.reader(io.StringIO(text), delimiter=sep))
    return rows[0], np.array(rows[1:], dtype=float)


def isomerisation(t, kf=2.0, kr=1.0):
    K = kf + kr
    return kr / K + (1 - kr / K) * np.exp(-K * t)


def test_time_course_as_csv(example):
    rc, out, _ = run("-t", "2", "-n", "8", example("decay-l1.xml"))
    assert rc == 0
    header, v = table(out)
    assert header == ["time", "[A]", "[B]"]
    # numbers in their shortest form that reads back the same, as the command writes them
    assert out.splitlines()[1] == "0,1,0"
    np.testing.assert_allclose(v[:, 0], np.linspace(0, 2, 9))
    np.testing.assert_allclose(v[:, 1], isomerisation(v[:, 0]), rtol=1e-7, atol=1e-9)


@pytest.mark.parametrize(
    "args, columns, check",
    [
        (["--select", "S,[S],cell"], ["time", "[S]", "[S]", "cell"],
         lambda t, v: (v[:, 1] - np.exp(-0.5 * t), v[:, 2] - np.exp(-0.5 * t), v[:, 3] - 2)),
        (["--select", "S,[S]", "--amounts"], ["time", "S", "S"],
         lambda t, v: (v[:, 1] - 2 * np.exp(-0.5 * t), v[:, 2] - 2 * np.exp(-0.5 * t))),
        (["--set", "k=1.5", "--set", "S=2"], ["time", "[S]"],
         lambda t, v: (v[:, 1] - 2 * np.exp(-1.5 * t),)),
        (["--times", "0.5,1,3", "--start", "0.25"], ["time", "[S]"],
         lambda t, v: (t - [0.25, 0.5, 1, 3], v[:, 1] - np.exp(-0.5 * (t - 0.25)))),
        (["--adams", "--functional", "--no-jacobian", "-r", "1e-9", "-a", "1e-14"], ["time", "[S]"],
         lambda t, v: (v[:, 1] - np.exp(-0.5 * t),)),
    ],
)
def test_options_change_columns_and_runs(data, args, columns, check):
    rc, out, err = run("-t", "4", "-n", "4", *args, data("decay2.xml"))
    assert rc == 0, err
    header, v = table(out)
    assert header == columns
    for d in check(v[:, 0], v):
        np.testing.assert_allclose(d, 0, atol=1e-6)


def test_set_values_are_read_by_the_initial_assignments(data):
    # initial.xml: [X] = 2 p exp(-t / 2) and [S] = dose exp(-t / 2)
    rc, out, err = run("-t", "2", "-n", "4", "--set", "p=10", "--set", "dose=7",
                       data("initial.xml"))
    assert rc == 0, err
    header, v = table(out)
    assert header == ["time", "[S]", "[X]"]
    t = v[:, 0]
    np.testing.assert_allclose(v[:, 1], 7 * np.exp(-0.5 * t), rtol=1e-7)
    np.testing.assert_allclose(v[:, 2], 20 * np.exp(-0.5 * t), rtol=1e-7)


def test_output_file_tsv_and_plot(data, tmp_path):
    tsv, png = tmp_path / "out.tsv", tmp_path / "out.png"
    rc, out, err = run("-t", "1", "-n", "2", "-o", str(tsv), "--plot", str(png), data("decay2.xml"))
    assert rc == 0, err
    assert out == ""
    header, v = table(tsv.read_text(), sep="\t")
    assert header == ["time", "[S]"] and v.shape == (3, 2)
    assert png.read_bytes()[:4] == b"\x89PNG"


def test_model_from_standard_input(data):
    with open(data("decay2.xml")) as f:
        rc, out, _ = run("-t", "1", "-n", "1", "-", stdin=f.read())
    assert rc == 0
    assert table(out)[1].shape == (2, 2)


def test_steady_state_and_sensitivities(example):
    rc, out, _ = run("--steady-state", example("decay-l1.xml"))
    assert rc == 0
    header, v = table(out)
    assert header == ["time", "A", "B"]
    np.testing.assert_allclose(v[0, 1:], [1 / 3, 2 / 3], rtol=1e-6)
    rc, out, _ = run("-s", "-t", "1", "-n", "2", example("decay-l1.xml"))
    assert rc == 0
    header, v = table(out)
    assert "dA/dkf" in header and "dB/dkr" in header and v.shape == (3, len(header))


def test_default_columns_are_what_changes_with_events_and_messages(example):
    rc, out, err = run("-t", "10", "-n", "2", "--events-at-outputs", example("dosing.xml"))
    assert rc == 0
    header, v = table(out)
    # given is a parameter that only the event changes
    assert header == ["time", "[drug]", "amount", "eliminated", "given"]
    np.testing.assert_array_equal(v[:, 4], [5, 5, 9])
    assert f"vorstel: {example('dosing.xml')}: warning 10001: " in err
    rc, _, err = run("-q", "-t", "1", "-n", "1", example("dosing.xml"))
    assert rc == 0 and err == ""


def test_version_names_the_libraries():
    rc, out, _ = run("--version")
    assert rc == 0
    assert out.startswith("vorstel ") and "(libsbml 5." in out and ", SUNDIALS 6." in out


def test_print_model(example):
    rc, out, _ = run("-p", example("dosing.xml"))
    assert rc == 0
    assert out.splitlines()[0].startswith("ddrug/dt = ")
    assert "amount = drug * plasma" in out


@pytest.mark.parametrize(
    "args, status, message",
    [
        (["--set", "zz=1"], 2, "zz is not in the model"),
        (["--set", "k=abc"], 2, "ID=VALUE"),
        (["--select", "zz"], 2, "zz is not in the model"),
        (["-t", "-1"], 2, "invalid value"),
        (["--times", "2,1"], 2, "increasing"),
    ],
)
def test_bad_command_lines(data, args, status, message):
    rc, out, err = run(*args, data("decay2.xml"))
    assert rc == status
    assert message in err


def test_missing_and_unreadable_models(tmp_path, data):
    rc, _, err = run(str(tmp_path / "none.xml"))
    assert rc == 1 and "none.xml" in err
    bad = tmp_path / "bad.xml"
    bad.write_text("<sbml>")
    rc, _, err = run(str(bad))
    assert rc == 1 and "bad.xml" in err


def test_a_failed_run_exits_1_with_the_log(data):
    rc, out, err = run("--set", "k=-1", "-t", "2", "-n", "4", "-m", "500", data("blowup.xml"))
    assert rc == 1
    assert f"vorstel: {data('blowup.xml')}: error -" in err
    # the rows up to the blow-up at t = 1 of S = 1 / (1 - t) are written
    header, v = table(out)
    assert header == ["time", "[S]"] and out.splitlines()[1] == "0,1"
    np.testing.assert_allclose(v, [[0.0, 1.0], [0.5, 2.0]], rtol=1e-7)
