/*
 * integratorSettingsOptions.cpp - integrator settings made from one record
 * of run options, the mapping the command, its test-case runner and the
 * Python package share (Adams of order 12, BDF of order 5, the order in
 * which the sensitivity switch and its method are set).  May use the
 * settings' own functions and the base layer.
 */
#include "vorstel/integratorSettings.h"

extern "C" {

void CvodeSettings_defaultOptions(cvodeSettingsOptions_t *o)
{
  if (!o)
    return;
  *o = cvodeSettingsOptions_t();
  o->startTime = 0.0;
  o->endTime = 10.0;
  o->steps = 100;
  o->times = nullptr;
  o->ntimes = 0;
  o->absTol = 1e-18;
  o->relTol = 1e-10;
  o->mxstep = 10000;
  o->jacobian = 1;
  o->locateEvents = 1;
  o->storeResults = 1;
}

cvodeSettings_t *CvodeSettings_createFromOptions(const cvodeSettingsOptions_t *o)
{
  if (!o)
    return nullptr;
  /* a list of no times is refused as no steps are (error 10100) */
  bool listed = o->times != nullptr;
  cvodeSettings_t *set =
      listed
          ? CvodeSettings_createWithTime(o->ntimes > 0 ? o->times[o->ntimes - 1] : 0.0, o->ntimes)
          : CvodeSettings_createWithTime(o->endTime, o->steps);
  if (!set)
    return nullptr;
  set->TimePoints[0] = o->startTime;
  for (int i = 0; listed && i < o->ntimes; i++)
    CvodeSettings_setTimeStep(set, i + 1, o->times[i]);
  CvodeSettings_setErrors(set, o->absTol, o->relTol, o->mxstep);
  CvodeSettings_setMethod(set, o->adams, o->adams ? 12 : 5);
  CvodeSettings_setIterMethod(set, o->functional);
  CvodeSettings_setJacobian(set, o->jacobian);
  CvodeSettings_setHaltOnEvent(set, o->haltOnEvent);
  CvodeSettings_setSteadyState(set, o->steadyState);
  CvodeSettings_setStoreResults(set, o->storeResults);
  /* switching sensitivity resets its method: the method comes after */
  CvodeSettings_setSensitivity(set, o->sensitivity);
  CvodeSettings_setSensMethod(set, o->sensMethod);
  CvodeSettings_setLocateEvents(set, o->locateEvents);
  return set;
}

} // extern "C"
