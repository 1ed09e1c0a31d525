package org.zorvat.kelda;

/**
 * The native methods of the Vorstel solver library.
 *
 * Every native object is passed as an opaque handle, a long, 0 for none.
 * A create or lookup method returns 0 on failure and a stepping method
 * false; the reason is in the library's error log, read with
 * getSolverErrorNum and cleared with cleanSolverError.  Clear the log before
 * each new unit of work, since every check of the library looks at the whole
 * log.  A handle of 0 makes a method do nothing and return 0, false, 0.0 or
 * null (NaN from getCVODEDataValue, as for an index outside the data).  A
 * released, unknown or wrong-kind handle does the same and logs an error;
 * an index outside its object gives NaN or null; a long argument outside
 * the range of an int is refused with an error.  Objects built on others
 * keep them alive, so release order cannot break them.
 * All calls are serialised by one lock, but the error log is one for the
 * whole process: a unit of work from clear to reading the counts must not
 * overlap with another thread's.
 */
public class Vorstel {
    static {
        System.loadLibrary("kelda-amd64");
    }

    /* reading and building */
    public native long parseSBMLModel(String filename);
    public native long getSBMLModel(long hSBMLDoc);
    public native long createODEModel(long hSBMLModel);
    public native long createCVODESetting(double totalTime, int step);
    public native long createIntegratorInstance(long hODEModel, long hCVODESetting);

    /* settings */
    public native void setCVODESettingIndefinitely(long hCVODESetting, long indefinitely);
    public native long setCVODESettingTime(long hCVODESetting, double endTime, long printStep);
    public native void setCVODESettingError(long hCVODESetting, double error);
    public native void setCVODESettingRError(long hCVODESetting, double RError);
    public native void setCVODESettingMaxStep(long hCVODESetting, long maxStep);
    public native void setCVODESettingHaltOnEvent(long hCVODESetting, long haltOnEvent);
    public native void setCVODESettingSteadyState(long hCVODESetting, long steadyState);
    public native void setCVODESettingJacobian(long hCVODESetting, long jacobian);
    public native void setCVODESettingSensitivity(long hCVODESetting, long sensitivity);
    public native void setCVODESettingSensMethod(long hCVODESetting, long sensMethod);
    public native void setCVODESettingIsStoreResult(long hCVODESetting, long isStoreResult);

    /* integration */
    public native boolean integratorInstanceTimeCourseCompleted(long hIntegratorInstance);
    public native boolean integratorInstanceOneStep(long hIntegratorInstance);
    public native long createIntegratorInstanceResults(long hIntegratorInstance);
    public native void setIntegratorInstanceVariableValue(long hIntegratorInstance,
            long hVariableIndex, double theValue);

    /* parts of an instance and their fields */
    public native long getSolverFromIntegratorInstance(long hIntegratorInstance);
    public native long getODEModelFromIntegratorInstance(long hIntegratorInstance);
    public native long getCVODEDataFromIntegratorInstance(long hIntegratorInstance);
    public native long getODEModelDataValueCount(long hCOVDEData);
    public native double getSolverT0(long hSolver);
    public native double getSolverT(long hSolver);
    public native String getODEModelName(long hODEModel, int index);
    public native long getODEModelVariableIndexByName(long hODEModel, String name);
    public native double getCVODEDataValue(long hCOVDEData, int index);

    /* release */
    public native void freeSBMLModel(long hDOC);
    public native void freeODEModel(long hODEModel);
    public native void freeCVODESetting(long set);
    public native void freeIntegratorInstance(long hIntegratorInstance);
    public native void freeVariableIndex(long hVariableIndex);

    /* error log: type 0 fatal, 1 error, 2 warning */
    public native long getSolverErrorNum(long errorType);
    public native void cleanSolverError();

    /* stored results */
    public native long getCVODEResultNout(long hCVODEResult);
    public native double getCVODEResultTime(long hCVODEResult, long index);
    public native double getCVODESensitivity(long hCVODEResult, long hVariableIndexY,
            long hVariableIndexP, int step);
    public native double getCVODESensitivityByNum(long hCVODEResult, long value,
            long parameter, long step);
    public native void freeCVODEResult(long hCVODEResult);
}
