/* The public headers compile and link from C. */
#include <vorstel/solverError.h>
#include <vorstel/util.h>
#include <vorstel/sbml.h>
#include <vorstel/ASTIndexNameNode.h>
#include <vorstel/processAST.h>
#include <vorstel/modelSimplify.h>
#include <vorstel/odeConstruct.h>
#include <vorstel/odeModel.h>
#include <vorstel/integratorSettings.h>
#include <vorstel/cvodedata.h>
#include <vorstel/integratorInstance.h>
#include <vorstel/cvodeSolver.h>

/* Formats -255 in base 10 into a local buffer and exits 0 only if the text begins with "-2", so
   linking and sign handling are both exercised. */
int main(void)
{
  char buf[40];
  SolverError_itoa(-255, buf, 10);
  return buf[0] == '-' && buf[1] == '2' ? 0 : 1;
}
