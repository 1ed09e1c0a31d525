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

    /* --------------------------------------------------------------- main */

    static int finish() {
        System.out.println("KeldaTest: " + checks + " checks, " + failures + " failed");
        return failures == 0 ? 0 : 1;
    }

    public static void main(String[] args) {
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
        System.exit(finish());
    }
}
