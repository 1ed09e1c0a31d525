"""Plots of time courses: a real image with labels and a legend."""

import pytest

import vorstel

matplotlib = pytest.importorskip("matplotlib")


@pytest.mark.parametrize("suffix, magic", [(".png", b"\x89PNG"), (".svg", b"<svg")])
def test_plot_saves_png_and_svg(example, tmp_path, suffix, magic):
    r = vorstel.load(example("enzyme.xml")).simulate(20, 100)
    out = tmp_path / ("enzyme" + suffix)
    ax = vorstel.plot(r, file=out, title="enzyme")
    head = out.read_bytes()[:4000]
    assert magic in head
    assert ax.get_xlabel() == "time" and ax.get_ylabel()
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["S", "E", "ES", "P"]
    matplotlib.pyplot.close(ax.figure)


def test_result_plot_draws_the_chosen_columns(example):
    r = vorstel.load(example("enzyme.xml")).simulate(5, 20)
    ax = r.plot(["P"], ylabel="concentration", logy=True)
    (line,) = ax.get_lines()
    assert list(line.get_ydata()) == list(r["P"])
    assert ax.get_yscale() == "log" and ax.get_ylabel() == "concentration"
    matplotlib.pyplot.close(ax.figure)


def test_without_matplotlib_the_error_says_what_to_install(example, monkeypatch):
    import builtins

    real = builtins.__import__

    def no_matplotlib(name, *args, **kwargs):
        if name.startswith("matplotlib"):
            raise ImportError("no " + name)
        return real(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", no_matplotlib)
    r = vorstel.load(example("decay-l1.xml")).simulate(1, 2)
    with pytest.raises(ImportError, match="python3-matplotlib"):
        r.plot()
