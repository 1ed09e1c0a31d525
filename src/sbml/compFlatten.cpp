/*
 * compFlatten.cpp - a document of the hierarchical model composition
 * package (comp) made one plain model by libsbml's own converter, with
 * what libsbml reports on failure copied into the error log.
 */
#include "sbml/compFlatten.h"

#include <memory>

#include <sbml/SBMLTypes.h>
#include <sbml/conversion/ConversionProperties.h>

#include "vorstel/sbmlRead.h"
#include "vorstel/solverError.h"

#include "sbml/sbmlReadInt.h"

/* Whether libsbml's flattening, which renames and writes every formula,
 * would crash on this one: an empty <math/> leaves a node of unknown type
 * without a name, an empty <lambda/> a function without body. */
static bool unflattenableMath(const ASTNode *n)
{
  if (n == nullptr)
    return false;
  ASTNodeType_t type = n->getType();
  if (type == AST_UNKNOWN || (type == AST_LAMBDA && n->getNumChildren() == 0) ||
      (n->isName() && n->getName() == nullptr))
    return true;
  for (unsigned i = 0; i < n->getNumChildren(); i++)
    if (unflattenableMath(n->getChild(i)))
      return true;
  return false;
}

bool CompFlatten_document(SBMLDocument_t *d, const char *what)
{
  if (!d->isPackageEnabled("comp"))
    return true;
  /* a document read without libsbml's checks may hold formulas those
   * checks refuse, and on which the flattening itself crashes */
  std::unique_ptr<List> all(d->getAllElements());
  for (ListIterator it = all->begin(); it != all->end(); ++it) {
    const SBase *e = static_cast<const SBase *>(*it);
    if (unflattenableMath(e->getMath())) {
      SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                        "%s: its comp model could not be flattened: the %s %s has no formula "
                        "libsbml can read",
                        what, e->getElementName().c_str(),
                        e->isSetId() ? e->getId().c_str() : "without id");
      return false;
    }
  }
  ConversionProperties props;
  props.addOption("flatten comp", true);
  props.addOption("leavePorts", false);
  props.addOption("performValidation", false);
  unsigned before = d->getNumErrors();
  int rc = d->convert(props);
  if (rc == LIBSBML_OPERATION_SUCCESS && !d->isPackageEnabled("comp"))
    return true;
  for (unsigned i = before; i < d->getNumErrors(); i++)
    if (SbmlRead_severity(d->getError(i), SBML_READ_MESSAGES_NAMED) != WARNING_ERROR_TYPE)
      SbmlRead_storeMessage(ERROR_ERROR_TYPE, d->getError(i), SBML_READ_MESSAGES_NAMED);
  SolverError_error(ERROR_ERROR_TYPE, SOLVER_ERROR_CANNOT_PARSE_MODEL,
                    "%s: its comp model could not be flattened", what);
  return false;
}
