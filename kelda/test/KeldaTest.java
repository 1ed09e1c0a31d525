import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.Consumer;

import org.zorvat.kelda.Vorstel;

/**
 * Drives the solver library through the Java bridge in a real VM.
 *
 * Each simulation case runs twice: here through the bridge, and in the
 * program kelda_reference, which makes the same calls on the library
 * directly.  Both traces must agree to the last bit; each case then checks
 * its numbers against the analytic solution where there is one.  The
 * remaining checks cover the error log, bad names and files, and the
 * handle 0 on every method.
 *
 *   KeldaTest DATA_DIR EXAMPLES_DIR FIXTURE_DIR REFERENCE_PROGRAM
 *   KeldaTest --installed DATA_DIR      (a short run with an installed bridge)
 */
public class KeldaTest {
    static final Vorstel v = new Vorstel();
    static int checks, failures;

    static void check(boolean ok, String what) {
        checks++;
        if (!ok) {
            failures++;
            System.out.println("FAIL: " + what);
        }
    }

    static void near(double actual, double expected, double tolerance, String what) {
        check(Math.abs(actual - expected) <= tolerance,
              what + ": " + actual + ", expected " + expected + " within " + tolerance);
    }

    /* ------------------------------------------------------------ cases */

    /** The settings of one simulation; kelda_reference takes the same. */
    static final class Config {
        final String name, file;
        final double end;
        final int steps;
        double error = 1e-12, rerror = 1e-11;
        int mxstep = 10000, indefinitely, halt, steady, jacobian = 1, sensitivity, sensMethod;
        int store = 1, calls = 1000, setAt = -1;
        String setName = "-";
        double setValue;
        Consumer<Run> expect = r -> { };

        Config(String name, String file, double end, int steps) {
            this.name = name;
            this.file = file;
            this.end = end;
            this.steps = steps;
        }

        Config sens(int method) { sensitivity = 1; sensMethod = method; return this; }
        Config jacobian(int j) { jacobian = j; return this; }
        Config store(int s) { store = s; return this; }
        Config mxstep(int m) { mxstep = m; return this; }
        Config steady() { steady = 1; return this; }
        Config halt() { halt = 1; return this; }
        Config indefinitely(int c) { indefinitely = 1; calls = c; return this; }
        Config set(int at, String n, double value) { setAt = at; setName = n; setValue = value; return this; }
        Config expect(Consumer<Run> e) { expect = e; return this; }

        String[] referenceArguments(String program) {
            return new String[] {program, file, Double.toString(end), Integer.toString(steps),
                Double.toString(error), Double.toString(rerror), Integer.toString(mxstep),
                Integer.toString(indefinitely), Integer.toString(halt), Integer.toString(steady),
                Integer.toString(jacobian), Integer.toString(sensitivity),
                Integer.toString(sensMethod), Integer.toString(store), Integer.toString(calls),
                Integer.toString(setAt), setName, Double.toString(setValue)};
        }
    }

    /** What one simulation through the bridge saw. */
    static final class Run {
        final String name;
        final List<String> lines = new ArrayList<>();
        String[] names = new String[0];
        final List<double[]> steps = new ArrayList<>(); // t0, t, value...
        final List<Boolean> ok = new ArrayList<>();
        final List<Boolean> completed = new ArrayList<>();
        final long[] errors = new long[3];
        long results;                       // the handle, 0 for none
        double[] times = new double[0];
        double[][][] sens = new double[0][0][0]; // [variable][parameter][point]
        double[] sensAk = new double[0];    // by variable index: A and k

        Run(String name) { this.name = name; }

        int slot(String n) { return Arrays.asList(names).indexOf(n); }
        double[] last() { return steps.get(steps.size() - 1); }
        double value(int step, String n) { return steps.get(step)[2 + slot(n)]; }
    }

    static Run simulate(Config c, int neq, int nsens) {
        Run r = new Run(c.name);
        v.cleanSolverError();
        long doc = v.parseSBMLModel(c.file);
        long om = doc != 0 ? v.createODEModel(v.getSBMLModel(doc)) : 0;
        long set = om != 0 ? v.createCVODESetting(1.0, 1) : 0;
        if (doc == 0 || om == 0 || set == 0) {
            r.lines.add((doc == 0 ? "document" : om == 0 ? "model" : "settings") + " none");
            readErrors(r);
        } else {
            r.lines.add("time " + v.setCVODESettingTime(set, c.end, c.steps));
            v.setCVODESettingError(set, c.error);
            v.setCVODESettingRError(set, c.rerror);
            v.setCVODESettingMaxStep(set, c.mxstep);
            v.setCVODESettingIndefinitely(set, c.indefinitely);
            v.setCVODESettingHaltOnEvent(set, c.halt);
            v.setCVODESettingSteadyState(set, c.steady);
            v.setCVODESettingJacobian(set, c.jacobian);
            v.setCVODESettingSensitivity(set, c.sensitivity);
            v.setCVODESettingSensMethod(set, c.sensMethod);
            v.setCVODESettingIsStoreResult(set, c.store);
            integrate(c, r, om, set, neq, nsens);
        }
        v.freeCVODESetting(set);
        v.freeODEModel(om);
        v.freeSBMLModel(doc);
        return r;
    }

    static void integrate(Config c, Run r, long om, long set, int neq, int nsens) {
        long ii = v.createIntegratorInstance(om, set);
        if (ii == 0) {
            r.lines.add("instance none");
            readErrors(r);
            return;
        }
        check(v.getODEModelFromIntegratorInstance(ii) == om, c.name + ": the instance's model");
        long data = v.getCVODEDataFromIntegratorInstance(ii);
        long solver = v.getSolverFromIntegratorInstance(ii);
        int n = (int) v.getODEModelDataValueCount(data);
        r.names = new String[n];
        StringBuilder line = new StringBuilder("names " + n);
        for (int i = 0; i < n; i++) {
            r.names[i] = v.getODEModelName(om, i);
            line.append(' ').append(r.names[i]);
        }
        r.lines.add(line.toString());
        check(v.getODEModelName(om, n) == null && v.getODEModelName(om, -1) == null,
              c.name + ": a name outside the model is null");
        check(Double.isNaN(v.getCVODEDataValue(data, n)) && Double.isNaN(v.getCVODEDataValue(data, -1)),
              c.name + ": a value outside the data is NaN");

        for (int call = 0; call < c.calls; call++) {
            boolean completed = v.integratorInstanceTimeCourseCompleted(ii);
            if (completed && c.indefinitely == 0)
                break;
            if (call == c.setAt) {
                long vi = v.getODEModelVariableIndexByName(om, c.setName);
                v.setIntegratorInstanceVariableValue(ii, vi, c.setValue);
                v.freeVariableIndex(vi);
            }
            boolean ok = v.integratorInstanceOneStep(ii);
            double[] row = new double[n + 2];
            row[0] = v.getSolverT0(solver);
            row[1] = v.getSolverT(solver);
            line = new StringBuilder("step " + (completed ? 1 : 0) + " " + (ok ? 1 : 0) + " " + row[0] + " " + row[1]);
            for (int i = 0; i < n; i++) {
                row[2 + i] = v.getCVODEDataValue(data, i);
                line.append(' ').append(row[2 + i]);
            }
            r.lines.add(line.toString());
            r.steps.add(row);
            r.ok.add(ok);
            r.completed.add(completed);
            if (!ok)
                break;
        }
        readErrors(r);
        r.results = v.createIntegratorInstanceResults(ii);
        readResults(r, om, neq, nsens);
        v.freeCVODEResult(r.results);
        v.freeIntegratorInstance(ii);
    }

    static void readErrors(Run r) {
        for (int type = 0; type < 3; type++)
            r.errors[type] = v.getSolverErrorNum(type);
        r.lines.add("errors " + r.errors[0] + " " + r.errors[1] + " " + r.errors[2]);
    }

    static void readResults(Run r, long om, int neq, int nsens) {
        long res = r.results;
        if (res == 0) {
            r.lines.add("results none");
            return;
        }
        int count = (int) v.getCVODEResultNout(res);
        r.lines.add("results " + count + " " + neq + " " + nsens);
        r.times = new double[count];
        r.sens = new double[neq][nsens][count];
        for (int k = 0; k < count; k++) {
            r.times[k] = v.getCVODEResultTime(res, k);
            StringBuilder line = new StringBuilder("point " + r.times[k]);
            for (int i = 0; i < neq; i++)
                for (int j = 0; j < nsens; j++) {
                    r.sens[i][j][k] = v.getCVODESensitivityByNum(res, i, j, k);
                    line.append(' ').append(r.sens[i][j][k]);
                }
            r.lines.add(line.toString());
        }
        long a = v.getODEModelVariableIndexByName(om, "A");
        long kk = v.getODEModelVariableIndexByName(om, "k");
        if (a != 0 && kk != 0 && neq > 0) {
            r.sensAk = new double[count];
            for (int k = 0; k < count; k++)
                r.sensAk[k] = v.getCVODESensitivity(res, a, kk, k);
        }
        v.freeVariableIndex(a);
        v.freeVariableIndex(kk);
    }

    /* --------------------------------------------------------- reference */

    static List<String> runProgram(String... command) {
        List<String> out = new ArrayList<>();
        try {
            Process p = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            try (BufferedReader in = new BufferedReader(new InputStreamReader(p.getInputStream()))) {
                for (String l; (l = in.readLine()) != null; )
                    out.add(l);
            }
            check(p.waitFor() == 0, String.join(" ", command) + " exits with 0");
        } catch (IOException | InterruptedException e) {
            check(false, "running " + command[0] + ": " + e);
        }
        return out;
    }

    /** The same line with every number in Java's shortest exact form. */
    static String normal(String line) {
        StringBuilder b = new StringBuilder();
        for (String token : line.trim().split(" +")) {
            String t = token;
            if (t.equals("nan") || t.equals("-nan"))
                t = "NaN";
            else if (t.equals("inf") || t.equals("-inf"))
                t = t.startsWith("-") ? "-Infinity" : "Infinity";
            try {
                t = Double.toString(Double.parseDouble(t));
            } catch (NumberFormatException e) {
                // a name or a keyword
            }
            b.append(b.length() > 0 ? " " : "").append(t);
        }
        return b.toString();
    }

    static int[] resultShape(List<String> reference) {
        for (String l : reference) {
            String[] t = l.split(" ");
            if (t[0].equals("results") && t.length == 4)
                return new int[] {Integer.parseInt(t[2]), Integer.parseInt(t[3])};
        }
        return new int[] {0, 0};
    }

    static Run compareWithReference(Config c, String program) {
        List<String> reference = runProgram(c.referenceArguments(program));
        int[] shape = resultShape(reference);
        Run r = simulate(c, shape[0], shape[1]);
        int n = Math.max(reference.size(), r.lines.size());
        for (int i = 0; i < n; i++) {
            String want = i < reference.size() ? normal(reference.get(i)) : "(nothing)";
            String got = i < r.lines.size() ? normal(r.lines.get(i)) : "(nothing)";
            if (!want.equals(got)) {
                check(false, c.name + ": line " + (i + 1) + " of the trace is\n  " + got
                      + "\nbut the library's own is\n  " + want);
                return r;
            }
        }
        check(n > 0, c.name + ": a trace");
        return r;
    }

    /* ---------------------------------------------- analytic expectations */

    static final double K = 0.5; // rate constant of sim_decay.xml

    /** A(t) = e^(-kt) and dA/dk = -t e^(-kt) at every output time.  The
     *  sensitivities take no part in CVODES' error test, so they get a
     *  tolerance of their own. */
    static void decayCourse(Run r, double sensTolerance) {
        check(Arrays.equals(r.names, new String[] {"A", "cell", "k"}), r.name + ": names " + Arrays.toString(r.names));
        check(r.steps.size() == 10 && !r.ok.contains(false), r.name + ": ten good steps");
        for (int s = 0; s < r.steps.size(); s++) {
            double t = r.steps.get(s)[1];
            near(t, 0.5 * (s + 1), 1e-12, r.name + ": time of step " + s);
            near(r.value(s, "A"), Math.exp(-K * t), 1e-8, r.name + ": A(" + t + ")");
        }
        check(r.results != 0 && r.times.length == 11, r.name + ": 11 stored points");
        check(r.sens.length == 1 && r.sens[0].length == 2, r.name + ": sensitivities of A to cell and k");
        if (r.sens.length != 1 || r.sens[0].length != 2 || r.sensAk.length != r.times.length)
            return;
        for (int k = 0; k < r.times.length; k++) {
            double t = r.times[k];
            near(r.sens[0][1][k], -t * Math.exp(-K * t), sensTolerance, r.name + ": dA/dk(" + t + ")");
            near(r.sens[0][0][k], 0, sensTolerance, r.name + ": dA/dcell(" + t + ")");
            check(r.sensAk[k] == r.sens[0][1][k], r.name + ": dA/dk by name and by number at " + t);
        }
    }

    /** After a change at t1 = 2 the course restarts from there. */
    static void restartedDecay(Run r, double a1, double k1) {
        check(r.steps.size() == 10 && !r.ok.contains(false), r.name + ": ten good steps");
        for (int s = 0; s < r.steps.size(); s++) {
            double[] row = r.steps.get(s);
            double t = row[1];
            double a = t <= 2 ? Math.exp(-K * t) : a1 * Math.exp(-k1 * (t - 2));
            near(r.value(s, "A"), a, 1e-8, r.name + ": A(" + t + ")");
            near(row[0], s < 4 ? 0 : 2, 0, r.name + ": start time of the CVODES problem at step " + s);
        }
    }

    static Config[] cases(String data, String examples, String fixtures) {
        String decay = data + "/sim_decay.xml", event = fixtures + "/decay_event.xml";
        String level1 = examples + "/decay-l1.xml";
        return new Config[] {
            new Config("decay, symbolic Jacobian, simultaneous sensitivities", decay, 5, 10).sens(0)
                .expect(r -> decayCourse(r, 1e-6)),
            new Config("decay, difference quotients, staggered sensitivities", decay, 5, 10)
                .jacobian(0).sens(1).expect(r -> decayCourse(r, 1e-4)),
            new Config("decay, staggered1 sensitivities", decay, 5, 10).sens(2)
                .expect(r -> decayCourse(r, 1e-6)),
            new Config("decay, A set to 2 at t = 2", decay, 5, 10).set(4, "A", 2.0)
                .expect(r -> restartedDecay(r, 2.0, K)),
            new Config("decay, k set to 1 at t = 2", decay, 5, 10).set(4, "k", 1.0)
                .expect(r -> restartedDecay(r, Math.exp(-K * 2), 1.0)),
            new Config("decay without stored results", decay, 5, 10).store(0).expect(r -> {
                check(r.steps.size() == 10 && !r.ok.contains(false), r.name + ": ten good steps");
                check(r.results == 0, r.name + ": no results");
            }),
            new Config("decay with too few internal steps", decay, 5, 10).mxstep(2).expect(r -> {
                check(r.steps.size() == 1 && !r.ok.get(0), r.name + ": the first step fails");
                check(r.errors[1] >= 1, r.name + ": an error is logged");
            }),
            new Config("decay until a steady state", decay, 200, 100).steady().expect(r -> {
                check(!r.ok.get(r.ok.size() - 1) && r.last()[1] < 100, r.name + ": stops early, at " + r.last()[1]);
                check(r.errors[2] >= 1 && r.errors[1] == 0, r.name + ": a warning only");
            }),
            new Config("decay without end", decay, 0.5, 4).indefinitely(10).expect(r -> {
                check(r.steps.size() == 10 && !r.ok.contains(false), r.name + ": ten good steps");
                near(r.last()[1], 5.0, 1e-12, r.name + ": time after ten intervals");
                check(!r.completed.get(3) && r.completed.get(4), r.name + ": the four points are done after four steps");
                check(r.results == 0, r.name + ": nothing stored without end");
            }),
            new Config("an event halts the run", event, 10, 10).halt().expect(r -> {
                check(r.steps.size() == 4 && !r.ok.get(3), r.name + ": the fourth step reports the event");
                near(r.last()[1], 4.0, 1e-12, r.name + ": time of the event");
                near(r.value(3, "A"), Math.exp(-0.1 * 4) + 1, 1e-8, r.name + ": A after the event");
                check(r.errors[1] == 1, r.name + ": the event is logged as an error");
            }),
            new Config("Level 1 isomerisation", level1, 2, 8).sens(0).expect(r -> {
                check(r.slot("A") >= 0 && r.slot("B") >= 0 && r.slot("kf") >= 0, r.name + ": names " + Arrays.toString(r.names));
                check(r.steps.size() == 8 && !r.ok.contains(false), r.name + ": eight good steps");
                check(r.errors[2] >= 1, r.name + ": the missing schema is a warning");
                for (int s = 0; s < r.steps.size() && r.slot("A") >= 0; s++) {
                    double t = r.steps.get(s)[1];
                    double a = 1.0 / 3 + 2.0 / 3 * Math.exp(-3 * t);
                    near(r.value(s, "A"), a, 1e-8, r.name + ": A(" + t + ")");
                    near(r.value(s, "B"), 1 - a, 1e-8, r.name + ": B(" + t + ")");
                }
                check(r.sens.length == 2, r.name + ": sensitivities of A and B");
            }),
        };
    }

    /* --------------------------------------------------------- edge cases */

    static void missingFile(String data) {
        v.cleanSolverError();
        check(v.parseSBMLModel(data + "/no-such-file.xml") == 0, "a missing file gives 0");
        // libsbml 5 reports an unreadable file (its message 2) as an error,
        // older versions as a fatal error: either stops the next step
        check(v.getSolverErrorNum(0) + v.getSolverErrorNum(1) >= 1, "a missing file is logged");
    }

    static void level1Document(String examples, String program) {
        List<String> out = runProgram(program, "--level", examples + "/decay-l1.xml");
        check(out.equals(List.of("level 2 1")), "a Level 1 file is read as Level 2 Version 1: " + out);
        v.cleanSolverError();
        long doc = v.parseSBMLModel(examples + "/decay-l1.xml");
        check(doc != 0 && v.getSBMLModel(doc) != 0, "a Level 1 file gives a document with a model");
        v.freeSBMLModel(doc);
    }

    static void names(String data) {
        v.cleanSolverError();
        long doc = v.parseSBMLModel(data + "/sim_decay.xml");
        long om = v.createODEModel(v.getSBMLModel(doc));
        check(om != 0, "the decay model is built");
        long errors = v.getSolverErrorNum(1);
        check(v.getODEModelVariableIndexByName(om, "noSuchName") == 0, "an unknown name gives 0");
        check(v.getSolverErrorNum(1) == errors + 1, "an unknown name logs one error");
        v.cleanSolverError();
        long vi = v.getODEModelVariableIndexByName(om, "k");
        check(vi != 0, "a known name gives an index");
        v.freeVariableIndex(vi);
        check(v.getODEModelVariableIndexByName(om, null) == 0, "a null name gives 0");
        check(v.parseSBMLModel(null) == 0, "a null file name gives 0");
        check(errorCount() == 0, "null strings reach nothing that logs");
        v.freeODEModel(om);
        v.freeSBMLModel(doc);
    }

    static long errorCount() {
        return v.getSolverErrorNum(0) + v.getSolverErrorNum(1) + v.getSolverErrorNum(2);
    }

    /** One message of each type, their counts, and why the log is cleared. */
    static void errorLog(String data, String examples) {
        v.cleanSolverError();
        long doc = v.parseSBMLModel(examples + "/decay-l1.xml"); // warns of the missing schema
        long om = v.createODEModel(v.getSBMLModel(doc));
        check(om != 0, "a model despite the warnings");
        long warnings = v.getSolverErrorNum(2);
        check(warnings >= 1 && v.getSolverErrorNum(0) == 0 && v.getSolverErrorNum(1) == 0,
              "warnings only: " + v.getSolverErrorNum(0) + " " + v.getSolverErrorNum(1) + " " + warnings);
        check(v.getODEModelVariableIndexByName(om, "noSuchName") == 0, "unknown name");
        check(v.getODEModelVariableIndexByName(om, "noSuchName") == 0, "unknown name");
        check(v.getSolverErrorNum(0) == 0 && v.getSolverErrorNum(1) == 2 && v.getSolverErrorNum(2) == warnings,
              "two errors: " + v.getSolverErrorNum(0) + " " + v.getSolverErrorNum(1) + " " + v.getSolverErrorNum(2));
        check(v.getSolverErrorNum(3) == 0 && v.getSolverErrorNum(-1) == 0 && v.getSolverErrorNum(1L << 32) == 0,
              "no messages of an unknown type");
        long again = v.parseSBMLModel(data + "/sim_decay.xml");
        check(again == 0, "a good file is refused while the log holds errors");
        v.freeSBMLModel(again);
        v.cleanSolverError();
        check(v.getSolverErrorNum(0) == 0 && v.getSolverErrorNum(1) == 0 && v.getSolverErrorNum(2) == 0,
              "cleanSolverError empties the log");
        again = v.parseSBMLModel(data + "/sim_decay.xml");
        check(again != 0, "a good file is read once the log is cleared");
        v.freeSBMLModel(again);
        v.freeODEModel(om);
        v.freeSBMLModel(doc);
    }

    interface Call { Object run(); }

    static void zero(String method, Call call, Object expected) {
        Object got = call.run();
        check(expected == null ? got == null : expected.equals(got), method + " with the handle 0 gives " + got);
    }

    static Object none(Runnable r) {
        r.run();
        return null;
    }

    static void handleZero() {
        v.cleanSolverError();
        zero("getSBMLModel", () -> v.getSBMLModel(0), 0L);
        zero("createODEModel", () -> v.createODEModel(0), 0L);
        zero("createIntegratorInstance", () -> v.createIntegratorInstance(0, 0), 0L);
        zero("setCVODESettingIndefinitely", () -> none(() -> v.setCVODESettingIndefinitely(0, 1)), null);
        zero("setCVODESettingTime", () -> v.setCVODESettingTime(0, 1.0, 1), 0L);
        zero("setCVODESettingError", () -> none(() -> v.setCVODESettingError(0, 1e-9)), null);
        zero("setCVODESettingRError", () -> none(() -> v.setCVODESettingRError(0, 1e-9)), null);
        zero("setCVODESettingMaxStep", () -> none(() -> v.setCVODESettingMaxStep(0, 10)), null);
        zero("setCVODESettingHaltOnEvent", () -> none(() -> v.setCVODESettingHaltOnEvent(0, 1)), null);
        zero("setCVODESettingSteadyState", () -> none(() -> v.setCVODESettingSteadyState(0, 1)), null);
        zero("setCVODESettingJacobian", () -> none(() -> v.setCVODESettingJacobian(0, 1)), null);
        zero("setCVODESettingSensitivity", () -> none(() -> v.setCVODESettingSensitivity(0, 1)), null);
        zero("setCVODESettingSensMethod", () -> none(() -> v.setCVODESettingSensMethod(0, 1)), null);
        zero("setCVODESettingIsStoreResult", () -> none(() -> v.setCVODESettingIsStoreResult(0, 1)), null);
        zero("integratorInstanceTimeCourseCompleted", () -> v.integratorInstanceTimeCourseCompleted(0), false);
        zero("integratorInstanceOneStep", () -> v.integratorInstanceOneStep(0), false);
        zero("createIntegratorInstanceResults", () -> v.createIntegratorInstanceResults(0), 0L);
        zero("setIntegratorInstanceVariableValue", () -> none(() -> v.setIntegratorInstanceVariableValue(0, 0, 1)), null);
        zero("getSolverFromIntegratorInstance", () -> v.getSolverFromIntegratorInstance(0), 0L);
        zero("getODEModelFromIntegratorInstance", () -> v.getODEModelFromIntegratorInstance(0), 0L);
        zero("getCVODEDataFromIntegratorInstance", () -> v.getCVODEDataFromIntegratorInstance(0), 0L);
        zero("getODEModelDataValueCount", () -> v.getODEModelDataValueCount(0), 0L);
        zero("getSolverT0", () -> v.getSolverT0(0), 0.0);
        zero("getSolverT", () -> v.getSolverT(0), 0.0);
        zero("getODEModelName", () -> v.getODEModelName(0, 0), null);
        zero("getODEModelVariableIndexByName", () -> v.getODEModelVariableIndexByName(0, "A"), 0L);
        zero("getCVODEDataValue", () -> Double.isNaN(v.getCVODEDataValue(0, 0)), true);
        zero("freeSBMLModel", () -> none(() -> v.freeSBMLModel(0)), null);
        zero("freeODEModel", () -> none(() -> v.freeODEModel(0)), null);
        zero("freeCVODESetting", () -> none(() -> v.freeCVODESetting(0)), null);
        zero("freeIntegratorInstance", () -> none(() -> v.freeIntegratorInstance(0)), null);
        zero("freeVariableIndex", () -> none(() -> v.freeVariableIndex(0)), null);
        zero("getCVODEResultNout", () -> v.getCVODEResultNout(0), 0L);
        zero("getCVODEResultTime", () -> v.getCVODEResultTime(0, 0), 0.0);
        zero("getCVODESensitivity", () -> v.getCVODESensitivity(0, 0, 0, 0), 0.0);
        zero("getCVODESensitivityByNum", () -> v.getCVODESensitivityByNum(0, 0, 0, 0), 0.0);
        zero("freeCVODEResult", () -> none(() -> v.freeCVODEResult(0)), null);
        check(errorCount() == 0, "the handle 0 reaches nothing that logs");
    }

    /** Methods of several handles do nothing when one of them is 0. */
    static void oneHandleZero(String data) {
        v.cleanSolverError();
        long doc = v.parseSBMLModel(data + "/sim_decay.xml");
        long om = v.createODEModel(v.getSBMLModel(doc));
        long set = v.createCVODESetting(1.0, 2);
        long logged = errorCount();
        check(v.createIntegratorInstance(om, 0) == 0 && v.createIntegratorInstance(0, set) == 0,
              "createIntegratorInstance without model or settings gives 0");
        long ii = v.createIntegratorInstance(om, set);
        long vi = v.getODEModelVariableIndexByName(om, "A");
        long data0 = v.getCVODEDataFromIntegratorInstance(ii);
        v.setIntegratorInstanceVariableValue(0, vi, 5.0);
        v.setIntegratorInstanceVariableValue(ii, 0, 5.0);
        check(v.getCVODEDataValue(data0, 0) == 1.0, "setIntegratorInstanceVariableValue with a 0 handle changes nothing");
        while (!v.integratorInstanceTimeCourseCompleted(ii))
            check(v.integratorInstanceOneStep(ii), "a step");
        long res = v.createIntegratorInstanceResults(ii);
        check(res != 0 && v.getCVODEResultNout(res) == 3, "three stored points");
        check(v.getCVODESensitivity(res, 0, vi, 0) == 0.0 && v.getCVODESensitivity(res, vi, 0, 0) == 0.0,
              "getCVODESensitivity without a variable index gives 0");
        check(errorCount() == logged, "nothing logged");
        v.freeCVODEResult(res);
        v.freeVariableIndex(vi);
        v.freeIntegratorInstance(ii);
        v.freeCVODESetting(set);
        v.freeODEModel(om);
        v.freeSBMLModel(doc);
    }

    /* ----------------------------------------------------------- misuse */

    /** Every object of one decay simulation run to its end: the handles of
     *  all nine kinds, live.  With sensitivities, A has them to cell and k. */
    static final class World {
        final long doc, model, om, set, ii, solver, data, a, k, res;

        World(String data, boolean sensitivity) {
            v.cleanSolverError();
            doc = v.parseSBMLModel(data + "/sim_decay.xml");
            model = v.getSBMLModel(doc);
            om = v.createODEModel(model);
            set = v.createCVODESetting(5.0, 10);
            v.setCVODESettingMaxStep(set, 10000);
            v.setCVODESettingSensitivity(set, sensitivity ? 1 : 0);
            ii = v.createIntegratorInstance(om, set);
            solver = v.getSolverFromIntegratorInstance(ii);
            this.data = v.getCVODEDataFromIntegratorInstance(ii);
            a = v.getODEModelVariableIndexByName(om, "A");
            k = v.getODEModelVariableIndexByName(om, "k");
            while (!v.integratorInstanceTimeCourseCompleted(ii) && v.integratorInstanceOneStep(ii)) { }
            res = v.createIntegratorInstanceResults(ii);
            check(doc != 0 && model != 0 && om != 0 && set != 0 && ii != 0 && solver != 0
                  && this.data != 0 && a != 0 && k != 0 && res != 0
                  && v.getSolverErrorNum(0) + v.getSolverErrorNum(1) == 0,
                  "a decay run with a handle of every kind");
        }

        long of(String kind) {
            switch (kind) {
                case "document": return doc;
                case "SBML model": return model;
                case "ODE model": return om;
                case "settings": return set;
                case "instance": return ii;
                case "solver": return solver;
                case "data": return data;
                case "variable index": return a;
                default: return res;
            }
        }

        /** Released in the order of correct use. */
        void free() {
            v.freeCVODEResult(res);
            v.freeVariableIndex(a);
            v.freeVariableIndex(k);
            v.freeIntegratorInstance(ii);
            v.freeCVODESetting(set);
            v.freeODEModel(om);
            v.freeSBMLModel(doc);
        }

        /** The numbers of the run are still there and right. */
        void intact(String what) {
            double end = Math.exp(-K * 5);
            check(v.getCVODEResultNout(res) == 11 && v.getCVODEResultTime(res, 10) == 5.0,
                  what + ": the results keep their 11 points");
            check(v.getSolverT(solver) == 5.0 && v.getODEModelDataValueCount(data) == 3,
                  what + ": the solver and the data are unchanged");
            near(v.getCVODEDataValue(data, 0), end, 1e-8, what + ": A(5)");
            check("A".equals(v.getODEModelName(om, 0)) && v.getSBMLModel(doc) == model
                  && v.getODEModelFromIntegratorInstance(ii) == om,
                  what + ": the document, its model and the ODE model are unchanged");
            check(errorCount() == 0, what + ": the checks log nothing");
        }
    }

    static final String[] KINDS = {"document", "SBML model", "ODE model", "settings", "instance",
        "solver", "data", "variable index", "results"};

    interface HandleCall { Object run(World w, long h); }

    /** A method with one handle argument of the given kind; the other
     *  arguments come from a live world.  empty is its result for the handle 0. */
    static final class Method {
        final String name, kind;
        final HandleCall call;
        final Object empty;

        Method(String name, String kind, HandleCall call, Object empty) {
            this.name = name;
            this.kind = kind;
            this.call = call;
            this.empty = empty;
        }
    }

    static final double NAN = Double.NaN;

    static final Method[] METHODS = {
        new Method("getSBMLModel", "document", (w, h) -> v.getSBMLModel(h), 0L),
        new Method("createODEModel", "SBML model", (w, h) -> v.createODEModel(h), 0L),
        new Method("createIntegratorInstance(h, settings)", "ODE model",
                   (w, h) -> v.createIntegratorInstance(h, w.set), 0L),
        new Method("createIntegratorInstance(model, h)", "settings",
                   (w, h) -> v.createIntegratorInstance(w.om, h), 0L),
        new Method("setCVODESettingIndefinitely", "settings", (w, h) -> none(() -> v.setCVODESettingIndefinitely(h, 1)), null),
        new Method("setCVODESettingTime", "settings", (w, h) -> v.setCVODESettingTime(h, 5.0, 10), 0L),
        new Method("setCVODESettingError", "settings", (w, h) -> none(() -> v.setCVODESettingError(h, 1e-3)), null),
        new Method("setCVODESettingRError", "settings", (w, h) -> none(() -> v.setCVODESettingRError(h, 1e-3)), null),
        new Method("setCVODESettingMaxStep", "settings", (w, h) -> none(() -> v.setCVODESettingMaxStep(h, 2)), null),
        new Method("setCVODESettingHaltOnEvent", "settings", (w, h) -> none(() -> v.setCVODESettingHaltOnEvent(h, 1)), null),
        new Method("setCVODESettingSteadyState", "settings", (w, h) -> none(() -> v.setCVODESettingSteadyState(h, 1)), null),
        new Method("setCVODESettingJacobian", "settings", (w, h) -> none(() -> v.setCVODESettingJacobian(h, 0)), null),
        new Method("setCVODESettingSensitivity", "settings", (w, h) -> none(() -> v.setCVODESettingSensitivity(h, 0)), null),
        new Method("setCVODESettingSensMethod", "settings", (w, h) -> none(() -> v.setCVODESettingSensMethod(h, 2)), null),
        new Method("setCVODESettingIsStoreResult", "settings", (w, h) -> none(() -> v.setCVODESettingIsStoreResult(h, 0)), null),
        new Method("integratorInstanceTimeCourseCompleted", "instance", (w, h) -> v.integratorInstanceTimeCourseCompleted(h), false),
        new Method("integratorInstanceOneStep", "instance", (w, h) -> v.integratorInstanceOneStep(h), false),
        new Method("createIntegratorInstanceResults", "instance", (w, h) -> v.createIntegratorInstanceResults(h), 0L),
        new Method("setIntegratorInstanceVariableValue(h, index)", "instance",
                   (w, h) -> none(() -> v.setIntegratorInstanceVariableValue(h, w.a, 7.0)), null),
        new Method("setIntegratorInstanceVariableValue(instance, h)", "variable index",
                   (w, h) -> none(() -> v.setIntegratorInstanceVariableValue(w.ii, h, 7.0)), null),
        new Method("getSolverFromIntegratorInstance", "instance", (w, h) -> v.getSolverFromIntegratorInstance(h), 0L),
        new Method("getODEModelFromIntegratorInstance", "instance", (w, h) -> v.getODEModelFromIntegratorInstance(h), 0L),
        new Method("getCVODEDataFromIntegratorInstance", "instance", (w, h) -> v.getCVODEDataFromIntegratorInstance(h), 0L),
        new Method("getODEModelDataValueCount", "data", (w, h) -> v.getODEModelDataValueCount(h), 0L),
        new Method("getSolverT0", "solver", (w, h) -> v.getSolverT0(h), 0.0),
        new Method("getSolverT", "solver", (w, h) -> v.getSolverT(h), 0.0),
        new Method("getODEModelName", "ODE model", (w, h) -> v.getODEModelName(h, 0), null),
        new Method("getODEModelVariableIndexByName", "ODE model", (w, h) -> v.getODEModelVariableIndexByName(h, "A"), 0L),
        new Method("getCVODEDataValue", "data", (w, h) -> v.getCVODEDataValue(h, 0), NAN),
        new Method("freeSBMLModel", "document", (w, h) -> none(() -> v.freeSBMLModel(h)), null),
        new Method("freeODEModel", "ODE model", (w, h) -> none(() -> v.freeODEModel(h)), null),
        new Method("freeCVODESetting", "settings", (w, h) -> none(() -> v.freeCVODESetting(h)), null),
        new Method("freeIntegratorInstance", "instance", (w, h) -> none(() -> v.freeIntegratorInstance(h)), null),
        new Method("freeVariableIndex", "variable index", (w, h) -> none(() -> v.freeVariableIndex(h)), null),
        new Method("getCVODEResultNout", "results", (w, h) -> v.getCVODEResultNout(h), 0L),
        new Method("getCVODEResultTime", "results", (w, h) -> v.getCVODEResultTime(h, 1), 0.0),
        new Method("getCVODESensitivity(h, y, p)", "results", (w, h) -> v.getCVODESensitivity(h, w.a, w.k, 1), 0.0),
        new Method("getCVODESensitivity(results, h, p)", "variable index", (w, h) -> v.getCVODESensitivity(w.res, h, w.k, 1), 0.0),
        new Method("getCVODESensitivity(results, y, h)", "variable index", (w, h) -> v.getCVODESensitivity(w.res, w.a, h, 1), 0.0),
        new Method("getCVODESensitivityByNum", "results", (w, h) -> v.getCVODESensitivityByNum(h, 0, 1, 1), 0.0),
        new Method("freeCVODEResult", "results", (w, h) -> none(() -> v.freeCVODEResult(h)), null),
    };

    /** A misuse gives the method's result for the handle 0 and logs
     *  exactly one error; the log is left empty. */
    static void misuse(String what, Call call, Object expected) {
        v.cleanSolverError();
        Object got = call.run();
        check(expected == null ? got == null : expected.equals(got), what + " gives " + got + ", expected " + expected);
        check(v.getSolverErrorNum(0) == 0 && v.getSolverErrorNum(1) == 1,
              what + " logs one error: " + v.getSolverErrorNum(0) + " fatal, " + v.getSolverErrorNum(1) + " errors");
        v.cleanSolverError();
    }

    /** Handles that were never issued, and near misses of live ones. */
    static void garbageHandles(String data) {
        World w = new World(data, true);
        for (Method m : METHODS) {
            long live = w.of(m.kind);
            long[] garbage = {1, -1, 2, 42, 0xdeadbeefL, Long.MAX_VALUE, Long.MIN_VALUE,
                live + 1, live - 1, live ^ (1L << 40), -live};
            for (long g : garbage)
                misuse(m.name + " with the garbage handle " + g, () -> m.call.run(w, g), m.empty);
        }
        w.intact("after garbage handles");
        w.free();
    }

    /** Every method given a live handle of each other kind. */
    static void wrongKinds(String data) {
        World w = new World(data, true);
        for (Method m : METHODS)
            for (String kind : KINDS)
                if (!kind.equals(m.kind))
                    misuse(m.name + " with a handle of " + kind, () -> m.call.run(w, w.of(kind)), m.empty);
        w.intact("after wrong kinds");
        w.free();
    }

    /** Handles of a world released in correct order, so every free below
     *  releases a second time.  A new world made after the release may get
     *  the same addresses; the released handles must not reach it. */
    static void releasedHandles(String data) {
        World live = new World(data, true);
        World gone = new World(data, true);
        gone.free();
        World after = new World(data, true);
        for (Method m : METHODS)
            misuse(m.name + " with a released handle of " + m.kind, () -> m.call.run(live, gone.of(m.kind)), m.empty);
        live.intact("the live world after released handles");
        after.intact("the world made after the release");
        // the parts of a released object die with it
        misuse("getSBMLModel with a released document", () -> v.getSBMLModel(gone.doc), 0L);
        misuse("getSolverT with the solver of a released instance", () -> v.getSolverT(gone.solver), 0.0);
        after.free();
        live.free();
    }

    /** A free with a handle of the wrong kind releases nothing. */
    static void wrongFrees(String data) {
        World w = new World(data, true);
        misuse("freeSBMLModel with the SBML model", () -> none(() -> v.freeSBMLModel(w.model)), null);
        misuse("freeIntegratorInstance with the solver", () -> none(() -> v.freeIntegratorInstance(w.solver)), null);
        misuse("freeCVODEResult with the data", () -> none(() -> v.freeCVODEResult(w.data)), null);
        misuse("freeODEModel with the document", () -> none(() -> v.freeODEModel(w.doc)), null);
        w.intact("after frees of the wrong kind");
        w.free();
    }

    /** Out-of-range indexes give NaN or null and log nothing. */
    static void indexes(String data) {
        World w = new World(data, true);
        World plain = new World(data, false);
        v.cleanSolverError();
        Object[][] cases = {
            {"getCVODEResultTime(r, -1)", v.getCVODEResultTime(w.res, -1)},
            {"getCVODEResultTime(r, nout)", v.getCVODEResultTime(w.res, 11)},
            {"getCVODESensitivityByNum(r, -1, 0, 0)", v.getCVODESensitivityByNum(w.res, -1, 0, 0)},
            {"getCVODESensitivityByNum(r, neq, 0, 0)", v.getCVODESensitivityByNum(w.res, 1, 0, 0)},
            {"getCVODESensitivityByNum(r, 0, -1, 0)", v.getCVODESensitivityByNum(w.res, 0, -1, 0)},
            {"getCVODESensitivityByNum(r, 0, nsens, 0)", v.getCVODESensitivityByNum(w.res, 0, 2, 0)},
            {"getCVODESensitivityByNum(r, 0, 0, -1)", v.getCVODESensitivityByNum(w.res, 0, 0, -1)},
            {"getCVODESensitivityByNum(r, 0, 0, nout)", v.getCVODESensitivityByNum(w.res, 0, 0, 11)},
            {"getCVODESensitivity(r, A, k, -1)", v.getCVODESensitivity(w.res, w.a, w.k, -1)},
            {"getCVODESensitivity(r, A, k, nout)", v.getCVODESensitivity(w.res, w.a, w.k, 11)},
            {"getCVODESensitivity of the constant k", v.getCVODESensitivity(w.res, w.k, w.k, 1)},
            {"getCVODESensitivity to the ODE variable A", v.getCVODESensitivity(w.res, w.a, w.a, 1)},
            {"getCVODESensitivityByNum without sensitivities", v.getCVODESensitivityByNum(plain.res, 0, 1, 1)},
            {"getCVODESensitivity without sensitivities", v.getCVODESensitivity(plain.res, plain.a, plain.k, 1)},
            {"getCVODEDataValue(data, 3)", v.getCVODEDataValue(w.data, 3)},
            {"getCVODEDataValue(data, MIN_VALUE)", v.getCVODEDataValue(w.data, Integer.MIN_VALUE)},
        };
        for (Object[] c : cases)
            check(Double.isNaN((Double) c[1]), c[0] + " is NaN: " + c[1]);
        check(v.getODEModelName(w.om, 3) == null && v.getODEModelName(w.om, Integer.MAX_VALUE) == null,
              "getODEModelName beyond the names is null");
        check(errorCount() == 0, "indexes out of range log nothing");
        // the same indexes within range give the analytic values
        near(v.getCVODEResultTime(w.res, 10), 5.0, 0, "the last stored time");
        near(v.getCVODESensitivityByNum(w.res, 0, 1, 10), -5 * Math.exp(-K * 5), 1e-6, "dA/dk(5)");
        check(v.getCVODESensitivity(w.res, w.a, w.k, 10) == v.getCVODESensitivityByNum(w.res, 0, 1, 10),
              "dA/dk(5) by name and by number");
        // a variable index is valid only for the model that made it
        misuse("getCVODESensitivity with an index of another model",
               () -> v.getCVODESensitivity(w.res, plain.a, w.k, 1), 0.0);
        misuse("setIntegratorInstanceVariableValue with an index of another model",
               () -> none(() -> v.setIntegratorInstanceVariableValue(w.ii, plain.a, 7.0)), null);
        w.intact("after indexes out of range");
        plain.free();
        w.free();
    }

    /** A long that does not fit the library's int is refused, not cut to
     *  its low 32 bits (which here would be a valid, different value). */
    static void longArguments(String data) {
        World w = new World(data, true);
        long high = 1L << 32;
        misuse("getCVODEResultTime(r, 2^32 + 10)", () -> v.getCVODEResultTime(w.res, high + 10), NAN);
        misuse("getCVODESensitivityByNum(r, 2^32, 1, 1)", () -> v.getCVODESensitivityByNum(w.res, high, 1, 1), NAN);
        misuse("getCVODESensitivityByNum(r, 0, 2^32 + 1, 1)", () -> v.getCVODESensitivityByNum(w.res, 0, high + 1, 1), NAN);
        misuse("getCVODESensitivityByNum(r, 0, 1, 2^32 + 1)", () -> v.getCVODESensitivityByNum(w.res, 0, 1, high + 1), NAN);
        misuse("getCVODEResultTime(r, MIN_VALUE)", () -> v.getCVODEResultTime(w.res, Long.MIN_VALUE), NAN);
        misuse("getSolverErrorNum(2^32 + 1)", () -> v.getSolverErrorNum(high + 1), 0L);
        misuse("getSolverErrorNum(3)", () -> v.getSolverErrorNum(3), 0L);
        w.free();

        v.cleanSolverError();
        long doc = v.parseSBMLModel(data + "/sim_decay.xml");
        long om = v.createODEModel(v.getSBMLModel(doc));
        long set = v.createCVODESetting(5.0, 10);
        v.setCVODESettingMaxStep(set, 10000);
        long[] values = {high, high + 1, high + 2, Long.MAX_VALUE, Long.MIN_VALUE, 1L << 31, -(1L << 31) - 1};
        for (long value : values) {
            // cut to an int these would be 0, 1 or 2: no stored results, a
            // run without end, two internal steps, 2 output steps ...
            misuse("setCVODESettingTime(s, 5, " + value + ")", () -> v.setCVODESettingTime(set, 5.0, value), 0L);
            misuse("setCVODESettingMaxStep(s, " + value + ")", () -> none(() -> v.setCVODESettingMaxStep(set, value)), null);
            misuse("setCVODESettingIndefinitely(s, " + value + ")", () -> none(() -> v.setCVODESettingIndefinitely(set, value)), null);
            misuse("setCVODESettingHaltOnEvent(s, " + value + ")", () -> none(() -> v.setCVODESettingHaltOnEvent(set, value)), null);
            misuse("setCVODESettingSteadyState(s, " + value + ")", () -> none(() -> v.setCVODESettingSteadyState(set, value)), null);
            misuse("setCVODESettingJacobian(s, " + value + ")", () -> none(() -> v.setCVODESettingJacobian(set, value)), null);
            misuse("setCVODESettingSensitivity(s, " + value + ")", () -> none(() -> v.setCVODESettingSensitivity(set, value)), null);
            misuse("setCVODESettingSensMethod(s, " + value + ")", () -> none(() -> v.setCVODESettingSensMethod(set, value)), null);
            misuse("setCVODESettingIsStoreResult(s, " + value + ")", () -> none(() -> v.setCVODESettingIsStoreResult(set, value)), null);
        }
        // the settings are as before: ten steps to 5, stored
        long ii = v.createIntegratorInstance(om, set);
        int steps = 0;
        while (ii != 0 && !v.integratorInstanceTimeCourseCompleted(ii) && steps < 20)
            check(v.integratorInstanceOneStep(ii), "step " + ++steps + " with the settings kept");
        long res = v.createIntegratorInstanceResults(ii);
        check(steps == 10 && v.getCVODEResultNout(res) == 11 && v.getCVODEResultTime(res, 10) == 5.0,
              "refused longs leave the settings unchanged: " + steps + " steps");
        check(errorCount() == 0, "a clean run after the refusals");
        v.freeCVODEResult(res);
        v.freeIntegratorInstance(ii);
        v.freeCVODESetting(set);
        v.freeODEModel(om);
        v.freeSBMLModel(doc);
    }

    /** Released out of order: the handle dies at once, the object when
     *  nothing built on it needs it any more. */
    static void outOfOrder(String data) {
        v.cleanSolverError();
        long doc = v.parseSBMLModel(data + "/sim_decay.xml");
        long model = v.getSBMLModel(doc);
        long om = v.createODEModel(model);
        v.freeSBMLModel(doc);
        misuse("getSBMLModel with the released document", () -> v.getSBMLModel(doc), 0L);
        misuse("createODEModel with the model of the released document", () -> v.createODEModel(model), 0L);
        long set = v.createCVODESetting(5.0, 10);
        long ii = v.createIntegratorInstance(om, set);
        check(ii != 0 && "A".equals(v.getODEModelName(om, 0)), "the ODE model outlives the handle of its document");
        v.freeODEModel(om);
        v.freeCVODESetting(set);
        misuse("getODEModelFromIntegratorInstance after the model's release",
               () -> v.getODEModelFromIntegratorInstance(ii), 0L);
        misuse("setCVODESettingTime with the released settings", () -> v.setCVODESettingTime(set, 5.0, 10), 0L);
        long data0 = v.getCVODEDataFromIntegratorInstance(ii);
        long solver = v.getSolverFromIntegratorInstance(ii);
        int steps = 0;
        while (!v.integratorInstanceTimeCourseCompleted(ii) && steps < 20) {
            check(v.integratorInstanceOneStep(ii), "a step of the instance whose model and settings were released");
            steps++;
            near(v.getCVODEDataValue(data0, 0), Math.exp(-K * v.getSolverT(solver)), 1e-6,
                 "A(" + v.getSolverT(solver) + ") with model and settings released");
        }
        check(steps == 10 && v.getSolverT(solver) == 5.0, "ten steps to 5: " + steps);
        long res = v.createIntegratorInstanceResults(ii);
        v.freeIntegratorInstance(ii);
        check(v.getCVODEResultNout(res) == 11, "the results outlive everything else");
        misuse("getSolverT with the solver of the released instance", () -> v.getSolverT(solver), 0.0);
        v.freeCVODEResult(res);
        check(errorCount() == 0, "releasing in any order logs nothing");
    }

    /** Calls from two threads at once are serialised.  In each of a number
     *  of episodes one thread reads documents (a good file, then a missing
     *  one, which logs an error) and releases them, while the other clears
     *  and reads the log.  Threads that have just started collide most. */
    static void twoThreads(String data) throws InterruptedException {
        final int episodes = 20, rounds = 50;
        final int[] parsed = new int[1], wrong = new int[1], cleaned = new int[1];
        for (int e = 0; e < episodes; e++) {
            v.cleanSolverError();
            final boolean[] done = new boolean[1];
            Thread parser = new Thread(() -> {
                for (int i = 0; i < rounds; i++) {
                    // an error of the missing file may still be in the log,
                    // and then the good file is refused: both are sound
                    long doc = v.parseSBMLModel(data + "/sim_decay.xml");
                    if (doc != 0 && v.getSBMLModel(doc) != 0)
                        parsed[0]++;
                    else if (doc != 0)
                        wrong[0]++;
                    v.freeSBMLModel(doc);
                    if (v.parseSBMLModel(data + "/no-such-file.xml") != 0)
                        wrong[0]++;
                }
                synchronized (done) { done[0] = true; }
            });
            Thread cleaner = new Thread(() -> {
                for (int i = 0; i < 100000 * rounds; i++) {
                    synchronized (done) { if (done[0]) break; }
                    v.cleanSolverError();
                    v.getSolverErrorNum(1);
                    cleaned[0]++;
                }
            });
            parser.start();
            cleaner.start();
            parser.join();
            cleaner.join();
        }
        check(parsed[0] > 0 && wrong[0] == 0, "two threads: " + parsed[0] + " of " + episodes * rounds
              + " good files read, " + wrong[0] + " wrong outcomes");
        check(cleaned[0] > 0, "two threads: the log was cleared " + cleaned[0] + " times meanwhile");
        v.cleanSolverError();
        long doc = v.parseSBMLModel(data + "/sim_decay.xml");
        check(doc != 0 && v.getSolverErrorNum(0) + v.getSolverErrorNum(1) == 0,
              "two threads: afterwards a good file is read without errors");
        v.freeSBMLModel(doc);
    }

    /* --------------------------------------------------------------- main */

    static int finish() {
        System.out.println("KeldaTest: " + checks + " checks, " + failures + " failed");
        return failures == 0 ? 0 : 1;
    }

    public static void main(String[] args) throws InterruptedException {
        if (args.length == 2 && args[0].equals("--installed")) {
            Config c = new Config("decay with the installed bridge", args[1] + "/sim_decay.xml", 5, 10);
            Run r = simulate(c, 0, 0);
            check(r.steps.size() == 10 && !r.ok.contains(false), r.name + ": ten good steps");
            for (int s = 0; s < r.steps.size(); s++)
                near(r.value(s, "A"), Math.exp(-K * r.steps.get(s)[1]), 1e-8, r.name + ": A");
            System.exit(finish());
        }
        if (args.length != 4) {
            System.err.println("usage: KeldaTest DATA_DIR EXAMPLES_DIR FIXTURE_DIR REFERENCE_PROGRAM\n"
                               + "       KeldaTest --installed DATA_DIR");
            System.exit(2);
        }
        String data = args[0], examples = args[1], fixtures = args[2], program = args[3];
        for (Config c : cases(data, examples, fixtures))
            c.expect.accept(compareWithReference(c, program));
        missingFile(data);
        level1Document(examples, program);
        names(data);
        errorLog(data, examples);
        handleZero();
        oneHandleZero(data);
        garbageHandles(data);
        wrongKinds(data);
        releasedHandles(data);
        wrongFrees(data);
        indexes(data);
        longArguments(data);
        outOfOrder(data);
        twoThreads(data);
        System.exit(finish());
    }
}
