/*
 * modelPrograms.cpp - compiling a model's assignment rules and matrices
 * once for all its integrations.
 */
#include "model/modelPrograms.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include <sbml/math/ASTNode.h>

#include "model/sparseMatrix.h"

namespace {

/* A formula that is the number +0, which a zeroed array already holds and
 * which adds nothing to a sum of products. */
bool isPositiveZero(const ASTNode_t *f)
{
  if (ASTNode_getType(f) == AST_INTEGER)
    return ASTNode_getInteger(f) == 0;
  // -0.0 compares equal to 0.0, so the sign bit is tested too: a negative zero is kept and
  // compiled.
  return ASTNode_getType(f) == AST_REAL && ASTNode_getReal(f) == 0.0 &&
         !signbit(ASTNode_getReal(f));
}

int numSlots(const odeModel_t *om) { return om->neq + om->nass + om->nconst; }

/* The entries of m that are not +0 compiled into their compressed-column
 * positions; the kept positions in keep when it is not null. */
formulaProgram_t *compileEntries(odeModel_t *om, const struct odeSparseMatrix *m,
                                 std::vector<int> *keep)
{
  std::vector<ASTNode_t *> f;
  std::vector<int> place;
  for (int k = 0; k < m->nnz; k++) {
    if (m->entry[k] == nullptr || isPositiveZero(m->entry[k]))
      continue;
    f.push_back(m->entry[k]);
    // The position goes along with the formula because skipped entries leave gaps: with entries 0
    // and 2 of three kept, place is {0, 2}, and each value still belongs at its own index of the
    // nnz array.
    place.push_back(k);
  }
  formulaProgram_t *p = FormulaProgram_compileShared(f.data(), place.data(), (int)f.size(),
                                                     numSlots(om), om->names, nullptr);
  // keep is filled only when the compilation succeeded.
  if (p != nullptr && keep != nullptr)
    keep->swap(place);
  return p;
}

/* The kept positions of the Jacobian sorted by row (columns ascending
 * within a row, as the compressed-column order gives them). */
bool indexRows(struct odePrograms *p, const struct odeSparseMatrix *m, const std::vector<int> &keep)
{
  int rows = m->rows;
  p->rowStart = (int *)calloc((size_t)rows + 1, sizeof(int));
  // One element more than needed, because malloc of size 0 may return null, which would look like
  // a failure when no entry is kept.
  p->column = (int *)malloc((keep.size() + 1) * sizeof(int));
  p->entry = (int *)malloc((keep.size() + 1) * sizeof(int));
  // Whatever was allocated stays in p; the caller releases it with dropRows.
  if (p->rowStart == nullptr || p->column == nullptr || p->entry == nullptr)
    return false;
  std::vector<int> columnOf((size_t)m->nnz);
  for (int j = 0; j < m->cols; j++)
    for (int k = m->colptr[j]; k < m->colptr[j + 1]; k++)
      columnOf[k] = j;
  // Row r is counted at r + 1, so that the running sum below turns counts into starts. Kept
  // entries in rows 1, 0, 1 of two rows give {0, 1, 2} here and {0, 1, 3} after the sum.
  for (int k : keep)
    p->rowStart[m->rowidx[k] + 1]++;
  for (int i = 0; i < rows; i++)
    p->rowStart[i + 1] += p->rowStart[i];
  // The next free position of each row, in a copy so that rowStart itself stays intact. keep is
  // ascending, which puts the columns of a row in ascending order.
  std::vector<int> fill(p->rowStart, p->rowStart + rows);
  for (int k : keep) {
    int at = fill[m->rowidx[k]]++;
    p->column[at] = columnOf[k];
    p->entry[at] = k;
  }
  return true;
}

void dropRows(struct odePrograms *p)
{
  free(p->rowStart);
  free(p->column);
  free(p->entry);
  p->rowStart = p->column = p->entry = nullptr;
}

/* The constants a formula names, as their first index among the constant
 * names (the one a substitution of names by values uses). */
void collectConstants(const ASTNode_t *f, const std::unordered_map<std::string, int> &first,
                      std::vector<int> &out, std::vector<int> &seenIn, int formula)
{
  if (f == nullptr)
    return;
  ASTNodeType_t t = ASTNode_getType(f);
  /* the node types a substitution of names by values replaces */
  if ((t == AST_NAME || t == AST_NAME_TIME) && ASTNode_getName(f) != nullptr) {
    auto it = first.find(ASTNode_getName(f));
    // seenIn holds the number of the formula that last listed the constant, so a repeated name is
    // listed once per formula and nothing needs resetting between formulas.
    if (it != first.end() && seenIn[(size_t)it->second] != formula) {
      seenIn[(size_t)it->second] = formula;
      out.push_back(it->second);
    }
  }
  for (unsigned i = 0; i < ASTNode_getNumChildren(f); i++)
    collectConstants(ASTNode_getChild(f, i), first, out, seenIn, formula);
}

struct odePrograms *programsOf(odeModel_t *om)
{
  // Zeroed memory is the "nothing built, nothing tried" state that the functions below test for.
  if (om->programs == nullptr)
    om->programs = (struct odePrograms *)calloc(1, sizeof *om->programs);
  return om->programs;
}

} // namespace

const struct odePrograms *ModelPrograms_mentions(odeModel_t *om)
{
  struct odePrograms *p = programsOf(om);
  if (p == nullptr || p->mentionStart != nullptr)
    return p;
  try {
    std::unordered_map<std::string, int> first;
    char **names = om->names + om->neq + om->nass;
    for (int j = 0; j < om->nconst; j++)
      if (names[j] != nullptr)
        first.emplace(names[j], j); /* keeps an earlier entry */
    // The leading 0 makes neq + 1 bounds. If the right-hand sides mention constants 2 and 0, none,
    // and 2, start becomes {0, 2, 2, 3} and all {2, 0, 2}.
    std::vector<int> start{0}, all;
    std::vector<int> seenIn((size_t)om->nconst, -1); /* the formula that last named it */
    for (int i = 0; i < om->neq; i++) {
      collectConstants(om->ode[i], first, all, seenIn, i);
      start.push_back((int)all.size());
    }
    int *s = (int *)malloc(start.size() * sizeof(int));
    int *m = (int *)malloc((all.size() + 1) * sizeof(int));
    if (s == nullptr || m == nullptr) {
      free(s);
      free(m);
      return nullptr;
    }
    std::copy(start.begin(), start.end(), s);
    std::copy(all.begin(), all.end(), m);
    // Both lists are stored only after both allocations succeeded; after a failure mentionStart is
    // still null, so the next call tries again.
    p->mentionStart = s;
    p->mention = m;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  return p;
}

const struct odePrograms *ModelPrograms_build(odeModel_t *om, int jacobian, int sensitivity)
{
  struct odePrograms *p = programsOf(om);
  if (p == nullptr)
    return nullptr;
  if (!p->assignmentTried && om->nass > 0)
    p->assignment =
        FormulaProgram_compile(om->assignment, om->nass, numSlots(om), om->names, nullptr);
  // The flag is set whatever the outcome, so a failed compilation is not repeated at each
  // integration.
  p->assignmentTried = 1;
  // Without a Jacobian request this returns before the parametric matrix too, even when
  // sensitivity is 1.
  if (!jacobian || om->jacobSparse == nullptr || !om->jacobian)
    return p;
  if (!p->jacobianTried) {
    std::vector<int> keep;
    p->jacobian = compileEntries(om, om->jacobSparse, &keep);
    // A program without its row index is discarded, so a non-null jacobian implies that rowStart,
    // column and entry are there.
    if (p->jacobian != nullptr && !indexRows(p, om->jacobSparse, keep)) {
      dropRows(p);
      FormulaProgram_free(p->jacobian);
      p->jacobian = nullptr;
    }
    p->jacobianTried = 1;
  }
  if (sensitivity && om->sensSparse != nullptr && om->sensitivity && !p->parametricTried) {
    p->parametric = compileEntries(om, om->sensSparse, nullptr);
    p->parametricTried = 1;
  }
  return p;
}

int ModelPrograms_checkRightHandSides(odeModel_t *om, const double *value, double time, int compile)
{
  // Without compile, no record is created for a model that has none yet.
  if (om->neq == 0 || (om->programs == nullptr && !compile))
    return 0;
  struct odePrograms *p = programsOf(om);
  if (p == nullptr)
    return 0;
  // A program compiled by an earlier call is run below even when compile is 0.
  if (!p->odeTried && compile) {
    p->ode =
        FormulaProgram_compileShared(om->ode, nullptr, om->neq, numSlots(om), om->names, nullptr);
    p->odeTried = 1;
  }
  if (p->ode == nullptr)
    return 0;
  std::vector<double> discarded((size_t)om->neq);
  FormulaProgram_run(p->ode, value, time, discarded.data());
  return 1;
}

void ModelPrograms_dropJacobian(odeModel_t *om)
{
  struct odePrograms *p = om->programs;
  if (p == nullptr)
    return;
  FormulaProgram_free(p->jacobian);
  p->jacobian = nullptr;
  // The row index goes with the program, since its entries are positions in the value array of the
  // old matrix.
  dropRows(p);
  p->jacobianTried = 0;
}

void ModelPrograms_dropParametric(odeModel_t *om)
{
  struct odePrograms *p = om->programs;
  if (p == nullptr)
    return;
  FormulaProgram_free(p->parametric);
  p->parametric = nullptr;
  // Clearing the flag is what lets ModelPrograms_build compile the entries of a new matrix.
  p->parametricTried = 0;
}

void ModelPrograms_free(odeModel_t *om)
{
  if (om->programs == nullptr)
    return;
  ModelPrograms_dropJacobian(om);
  ModelPrograms_dropParametric(om);
  FormulaProgram_free(om->programs->assignment);
  FormulaProgram_free(om->programs->ode);
  free(om->programs->mentionStart);
  free(om->programs->mention);
  free(om->programs);
  // With the pointer null, a second call does nothing and a later build starts from a fresh
  // record.
  om->programs = nullptr;
}
