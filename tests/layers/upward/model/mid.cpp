/* a model file that reaches its own layer and below, and one public header above */
#include "model/other.h"
#include "formula/formulaEval.h"
#include "vorstel/cvodedata.h"
