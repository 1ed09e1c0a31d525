"""Time-course plots with matplotlib (an optional dependency)."""


def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError(
            "vorstel.plot needs matplotlib: apt-get install python3-matplotlib "
            "(or pip install matplotlib)"
        ) from None
    return plt


def plot(result, columns=None, *, ax=None, title=None, xlabel="time", ylabel="value",
         logy=False, file=None, **line_options):
    """Draw a time course: one line per column against time.

    ``columns`` picks the columns (default: all but time).  Draws into
    ``ax`` or a new figure, with axis labels and a legend; with ``file``
    (a .png or .svg path) the figure is also saved there.  Returns the axes.
    """
    plt = _pyplot()
    if columns is None:
        columns = [c for c in result.columns if c != "time"]
    elif isinstance(columns, str):
        columns = [columns]
    if ax is None:
        fig, ax = plt.subplots(figsize=(6.4, 4.0))
    t = result["time"]
    for c in columns:
        ax.plot(t, result[c], label=c, **line_options)
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    if logy:
        ax.set_yscale("log")
    if title:
        ax.set_title(title)
    if columns:
        ax.legend()
    if file is not None:
        ax.figure.tight_layout()
        ax.figure.savefig(file)
    return ax
