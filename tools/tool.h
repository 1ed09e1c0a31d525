/* tool.h - pieces shared by the vorstel command's source files. */
#ifndef VORSTEL_TOOL_H
#define VORSTEL_TOOL_H

#include <string>

/* What the command line asks of one simulation. */
struct RunOptions {
  double endTime = 10.0;
  int steps = 100;
  double absTol = 1e-18;
  double relTol = 1e-10;
  int mxstep = 10000;
  int adams = 0;      /* 0 BDF, 1 Adams-Moulton */
  int functional = 0; /* 0 Newton, 1 functional iteration */
  int jacobian = 1;
  int haltOnEvent = 0;
  int steadyState = 0;
  int sensitivity = 0;
  int sensMethod = 0;
};

/* Runs one SBML Test Suite case folder; prints one verdict line.
 * Returns 1 when the case passed, 0 when it failed. */
int runTestCase(const std::string &dir, const RunOptions &base, int verbose);

#endif
