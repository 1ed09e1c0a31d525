"""python3 -m vorstel MODEL.xml [options]: the vorstel command from Python.

Takes the options of the vorstel command and adds --plot FILE to draw the
time course.  The time course goes to standard output as CSV (or to -o FILE,
tab-separated for .tsv).  Exit status 0 when the run ended as asked, 1 when
it did not, 2 for a wrong command line.
"""

import argparse
import sys

from . import Error, load, plot


def _number(kind, check):
    def parse(text):
        try:
            v = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"invalid value '{text}'") from None
        if v != v or v in (float("inf"), float("-inf")) or not check(v):
            raise argparse.ArgumentTypeError(f"invalid value '{text}'")
        return v

    return parse


def _times(text):
    try:
        t = [float(x) for x in text.split(",") if x.strip()]
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid times '{text}'") from None
    if not t or any(b <= a for a, b in zip(t, t[1:])):
        raise argparse.ArgumentTypeError(f"times must be increasing numbers: '{text}'")
    return t


def _assignment(text):
    key, sep, value = text.partition("=")
    try:
        if not sep or not key:
            raise ValueError
        return key.strip(), float(value)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected ID=VALUE, got '{text}'") from None


def _version():
    from . import __version__, _core

    return f"vorstel {__version__} (libsbml {_core.libsbml_version}, SUNDIALS {_core.sundials_version})"


def parser():
    p = argparse.ArgumentParser(
        prog="python3 -m vorstel",
        description="Simulates an SBML model (Level 1 or 2) and writes its time course as CSV.",
    )
    p.add_argument("model", metavar="MODEL.xml", help="the SBML file ('-' reads standard input)")
    p.add_argument("-t", "--time", type=_number(float, lambda v: v > 0), default=10.0,
                   help="end time of the simulation (default 10)")
    p.add_argument("-n", "--steps", type=_number(int, lambda v: v > 0), default=100,
                   help="number of output steps after the start (default 100)")
    p.add_argument("-a", "--abstol", type=_number(float, lambda v: v >= 0), default=1e-18,
                   help="absolute error tolerance (default 1e-18)")
    p.add_argument("-r", "--reltol", type=_number(float, lambda v: v >= 0), default=1e-10,
                   help="relative error tolerance (default 1e-10)")
    p.add_argument("-m", "--mxstep", type=_number(int, lambda v: v > 0), default=10000,
                   help="most internal steps per output step (default 10000)")
    g = p.add_mutually_exclusive_group()
    g.add_argument("--bdf", dest="method", action="store_const", const="bdf", default="bdf",
                   help="backward differentiation formulas (default; stiff)")
    g.add_argument("--adams", dest="method", action="store_const", const="adams",
                   help="Adams-Moulton (non-stiff)")
    g = p.add_mutually_exclusive_group()
    g.add_argument("--newton", dest="iteration", action="store_const", const="newton",
                   default="newton", help="Newton iteration (default)")
    g.add_argument("--functional", dest="iteration", action="store_const", const="functional",
                   help="functional (fixed-point) iteration")
    p.add_argument("--no-jacobian", dest="jacobian", action="store_false",
                   help="let CVODES approximate the Jacobian")
    p.add_argument("--halt-on-event", action="store_true", help="stop when an event fires")
    p.add_argument("--events-at-outputs", action="store_true",
                   help="check events at the output times only instead of locating them exactly")
    p.add_argument("--steady-state", action="store_true",
                   help="run to a steady state and write it as one row (time reached, values)")
    p.add_argument("-s", "--sensitivity", action="store_true",
                   help="write forward sensitivities d<variable>/d<constant> instead of values")
    p.add_argument("--sens-method", choices=["simultaneous", "staggered", "staggered1"],
                   default="simultaneous")
    p.add_argument("-p", "--print-model", action="store_true",
                   help="print the reduced model (ODEs and assignment rules) instead of simulating")
    p.add_argument("--select", metavar="ID,...",
                   help="columns after time: species, compartments, parameters, assigned "
                        "variables; [S] for the concentration of S (default: the ODE and "
                        "assigned variables)")
    p.add_argument("--amounts", action="store_true",
                   help="species as amounts instead of concentrations")
    p.add_argument("--set", metavar="ID=VALUE", type=_assignment, action="append", default=[],
                   help="set a parameter, compartment or initial value (repeatable)")
    p.add_argument("--start", type=_number(float, lambda v: True), default=0.0,
                   help="start time (default 0)")
    p.add_argument("--times", type=_times, metavar="T1,T2,...",
                   help="increasing output times instead of --time and --steps")
    p.add_argument("-o", "--output", metavar="FILE", help="write to FILE (tab-separated for .tsv)")
    p.add_argument("--plot", metavar="FILE", help="also draw the time course into FILE (.png, .svg)")
    p.add_argument("-q", "--quiet", action="store_true", help="leave warnings out of standard error")
    p.add_argument("--version", action="version", version=_version())
    return p


def _fmt(x):
    # the shortest text that reads back as the same double, as the vorstel
    # command writes it: 5 rather than 5.0
    text = repr(float(x))
    return text[:-2] if text.endswith(".0") else text


def _header(m, columns, amounts):
    """Column names as the vorstel command writes them: a species shown as
    its concentration is [S], as its amount S."""
    out = []
    for c in columns:
        if c.startswith("[") and c.endswith("]"):
            out.append(c)
            continue
        kind, comp, only_amount = m._kinds.get(c, ("", "", False))
        concentration = kind == "species" and not only_amount and not amounts and comp
        out.append(f"[{c}]" if concentration else c)
    return out


def _write(out, sep, header, rows):
    out.write(sep.join(header) + "\n")
    for row in rows:
        out.write(sep.join(_fmt(x) for x in row) + "\n")


def _warn(source, messages, quiet):
    if not quiet:
        for code, text in messages:
            print(f"vorstel: {source}: warning {code}: {text}", file=sys.stderr)


_LABELS = {"fatal": "fatal error", "error": "error", "warning": "warning"}


def main(argv=None):
    args = parser().parse_args(argv)
    try:
        source = sys.stdin.read() if args.model == "-" else args.model
        m = load(source)
    except FileNotFoundError:
        print(f"vorstel: cannot read {args.model}: no such file", file=sys.stderr)
        return 1
    except Error as e:
        for t, code, text in e.entries or [(e.type, e.code, e.message)]:
            print(f"vorstel: {args.model}: {_LABELS.get(t, t)} {code}: {text}", file=sys.stderr)
        return 1
    source = "standard input" if args.model == "-" else args.model
    _warn(source, m.messages, args.quiet)
    for key, value in args.set:
        try:
            m[key] = value
        except KeyError:
            print(f"vorstel: --set: {key} is not in the model", file=sys.stderr)
            return 2
        except ValueError as e:
            print(f"vorstel: --set: {e}", file=sys.stderr)
            return 2
    if args.print_model:
        for name, formula in m._core.equations():
            if name in m.ode_variables:
                print(f"d{name}/dt = {formula}")
            else:
                print(f"{name} = {formula}")
        return 0

    sep = "\t" if args.output and args.output.endswith(".tsv") else ","
    out = open(args.output, "w", encoding="utf-8") if args.output else sys.stdout
    common = dict(atol=args.abstol, rtol=args.reltol, mxstep=args.mxstep, method=args.method,
                  iteration=args.iteration, jacobian=args.jacobian)
    events = "outputs" if args.events_at_outputs else "exact"
    try:
        selections = None
        if args.select:
            # as for the vorstel command, [S] names the species S, whose
            # column is a concentration or, with --amounts, an amount
            selections = [s.strip() for s in args.select.split(",") if s.strip()]
            selections = [s[1:-1] if len(s) > 2 and s[0] == "[" and s[-1] == "]" else s
                          for s in selections]
        if args.steady_state:
            state = m.steady_state(**common)
            names = list(state) if selections is None else selections
            _write(out, sep, ["time"] + names, [[state.time] + [state[n] if n in state else m[n] for n in names]])
            return 0
        span = dict(times=args.times) if args.times else dict(end=args.time, points=args.steps)
        if args.sensitivity:
            s = m.sensitivities(start=args.start, events=events, sens_method=args.sens_method,
                                **span, **common)
            header = ["time"] + [f"d{v}/d{p}" for v in s.variables for p in s.parameters]
            rows = ([t] + list(s[k].ravel()) for k, t in enumerate(s.time))
            _write(out, sep, header, rows)
            return 0
        r = m.simulate(start=args.start, selections=selections, amounts=args.amounts,
                       events=events, halt_on_event=args.halt_on_event, **span, **common)
        _warn(source, r.messages, args.quiet)
        _write(out, sep, _header(m, r.columns, args.amounts), r)
        if args.plot:
            plot(r, file=args.plot, title=args.model)
        return 0
    except KeyError as e:
        print(f"vorstel: {e.args[0]} is not in the model", file=sys.stderr)
        return 2
    except (ValueError, ImportError) as e:
        print(f"vorstel: {e}", file=sys.stderr)
        return 2
    except Error as e:
        if e.result is not None:  # the rows up to the stop, as the command writes them
            _write(out, sep, _header(m, e.result.columns, args.amounts), e.result)
        entries = [x for x in e.entries if x[0] != "warning" or not args.quiet]
        if not any(t != "warning" for t, _, _ in entries):
            entries.append((e.type, e.code, e.message))
        for t, code, text in entries:
            print(f"vorstel: {source}: {_LABELS.get(t, t)} {code}: {text}", file=sys.stderr)
        return 1
    finally:
        if out is not sys.stdout:
            out.close()


if __name__ == "__main__":
    sys.exit(main())
