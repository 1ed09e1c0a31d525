/*
 * compiledFormulas.cpp - compiling an instance's formulas and keeping the
 * matrices of the sensitivity right-hand side.
 */
#include "compiledFormulas.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <sbml/math/ASTNode.h>

/* A formula that is the number +0, which a zeroed matrix already holds and
 * which adds nothing to a sum of products. */
static int isPositiveZero(const ASTNode_t *f)
{
  // An integer zero has no sign, so it always counts; a real -0.0 does not, and its entry stays in
  // the compiled program.
  if (ASTNode_getType(f) == AST_INTEGER)
    return ASTNode_getInteger(f) == 0;
  return ASTNode_getType(f) == AST_REAL && ASTNode_getReal(f) == 0.0 &&
         !signbit(ASTNode_getReal(f));
}

/* The matrix m (rows x cols, m[i][j]) compiled over column-major storage,
 * zeros left out; with rowStart and column, also its pattern by row. */
static formulaProgram_t *compileMatrix(ASTNode_t ***m, int rows, int cols, cvodeData_t *data,
                                       int **rowStart, int **column)
{
  // The extra cell keeps the size above zero for an empty matrix, since malloc(0) may answer null
  // and would look like a failure.
  size_t cells = (size_t)rows * (size_t)cols + 1;
  ASTNode_t **f = (ASTNode_t **)malloc(cells * sizeof *f);
  int *place = (int *)malloc(cells * sizeof *place);
  formulaProgram_t *p = nullptr;
  int n = 0;
  if (f != nullptr && place != nullptr) {
    for (int j = 0; j < cols; j++)
      for (int i = 0; i < rows; i++) {
        // A null row or entry is not taken for zero: it goes on to the compiler as a null formula
        // with its place.
        ASTNode_t *e = m[i] != nullptr ? m[i][j] : nullptr;
        if (e != nullptr && isPositiveZero(e))
          continue;
        f[n] = e;
        // With 3 rows, row 2 of column 1 gets place 1 * 3 + 2 = 5; the pattern below recovers the
        // row as 5 % 3 = 2 and the column as 5 / 3 = 1.
        place[n++] = j * rows + i;
      }
    p = FormulaProgram_compileShared(f, place, n, data->nvalues, data->model->names, nullptr);
  }
  if (p != nullptr && rowStart != nullptr) {
    int *start = (int *)calloc((size_t)rows + 1, sizeof *start);
    int *col = (int *)malloc(((size_t)n + 1) * sizeof *col);
    if (start == nullptr || col == nullptr) {
      free(start);
      free(col);
      FormulaProgram_free(p);
      p = nullptr;
    } else {
      // Counts go one slot late, so the running sum turns them into offsets: row i owns
      // column[start[i]] up to, but not including, column[start[i + 1]]. With 2 rows and places 0,
      // 2, 3, the counts {0, 2, 1} become {0, 2, 3} and the columns {0, 1, 1}.
      for (int k = 0; k < n; k++)
        start[place[k] % rows + 1]++;
      for (int i = 0; i < rows; i++)
        start[i + 1] += start[i];
      /* place is ordered by column, so each row's columns come ascending */
      int *fill = (int *)malloc(((size_t)rows + 1) * sizeof *fill);
      if (fill == nullptr) {
        free(start);
        free(col);
        FormulaProgram_free(p);
        p = nullptr;
      } else {
        // Filling advances each row's offset, so it works on a copy and leaves start intact.
        memcpy(fill, start, (size_t)rows * sizeof *fill);
        for (int k = 0; k < n; k++)
          col[fill[place[k] % rows]++] = place[k] / rows;
        free(fill);
        *rowStart = start;
        *column = col;
      }
    }
  }
  // Only the array of pointers is released; the formulas still belong to the matrix passed in.
  free(f);
  free(place);
  return p;
}

// Null means the structure itself could not be allocated. Otherwise a part that was not wanted or
// did not compile is left null, and the functions using it test for that.
struct compiledFormulas *CompiledFormulas_build(cvodeData_t *data, int jacobian, int sensitivity)
{
  odeModel_t *om = data->model;
  struct compiledFormulas *c = (struct compiledFormulas *)calloc(1, sizeof *c);
  if (c == nullptr)
    return nullptr;
  int neq = om->neq;
  c->ode = FormulaProgram_compileShared(data->ode, nullptr, neq, data->nvalues, om->names, nullptr);
  if (om->nass > 0)
    c->assignment =
        FormulaProgram_compile(om->assignment, om->nass, data->nvalues, om->names, nullptr);
  if (!jacobian || om->jacob == nullptr || !om->jacobian)
    return c;
  int wantPattern = sensitivity && om->jacob_sens != nullptr && om->sensitivity;
  c->jacobian = compileMatrix(om->jacob, neq, neq, data, wantPattern ? &c->rowStart : nullptr,
                              wantPattern ? &c->column : nullptr);
  if (c->jacobian == nullptr || !wantPattern)
    return c;
  // Kept here so that later clearing of param uses the column count it was allocated with.
  c->nsens = om->nsens;
  c->parametric = compileMatrix(om->jacob_sens, neq, om->nsens, data, nullptr, nullptr);
  c->jac = (double *)calloc((size_t)neq * (size_t)neq + 1, sizeof(double));
  c->param = (double *)calloc((size_t)neq * (size_t)om->nsens + 1, sizeof(double));
  c->key = (double *)calloc((size_t)data->nvalues + 1, sizeof(double));
  // A non-null parametric is the sign that everything for the sensitivity matrices is ready, so it
  // is dropped if any buffer is missing; CompiledFormulas_free releases the rest.
  if (c->parametric == nullptr || c->jac == nullptr || c->param == nullptr || c->key == nullptr) {
    FormulaProgram_free(c->parametric);
    c->parametric = nullptr;
  }
  return c;
}

void CompiledFormulas_free(struct compiledFormulas *c)
{
  if (c == nullptr)
    return;
  FormulaProgram_free(c->ode);
  FormulaProgram_free(c->assignment);
  FormulaProgram_free(c->jacobian);
  FormulaProgram_free(c->parametric);
  free(c->rowStart);
  free(c->column);
  free(c->jac);
  free(c->param);
  free(c->key);
  free(c);
}

int CompiledFormulas_assign(const struct compiledFormulas *c, cvodeData_t *data, double t)
{
  // Answers 0 only if assignments exist but have no program; a model without assignments succeeds
  // with nothing to do.
  if (c == nullptr || (c->assignment == nullptr && data->model->nass > 0))
    return 0;
  // Results land right behind the first neq values: with neq = 3, the first assignment goes to
  // value[3].
  if (c->assignment != nullptr)
    FormulaProgram_run(c->assignment, data->value, t, data->value + data->model->neq);
  return 1;
}

int CompiledFormulas_sensitivityMatrices(struct compiledFormulas *c, cvodeData_t *data, double t)
{
  if (c == nullptr || c->parametric == nullptr)
    return 0;
  size_t bytes = (size_t)data->nvalues * sizeof(double);
  // The key is the time followed by all values, compared bit by bit, so the matrices are reused
  // only for identical input; 0.0 against -0.0 merely recomputes.
  if (c->cached && memcmp(&c->key[0], &t, sizeof t) == 0 &&
      memcmp(c->key + 1, data->value, bytes) == 0)
    return 1;
  int neq = data->model->neq;
  // Entries left out as zero have no code in the programs, so their cells rely on this clearing.
  memset(c->jac, 0, (size_t)neq * (size_t)neq * sizeof(double));
  memset(c->param, 0, (size_t)neq * (size_t)c->nsens * sizeof(double));
  FormulaProgram_run(c->jacobian, data->value, t, c->jac);
  FormulaProgram_run(c->parametric, data->value, t, c->param);
  c->key[0] = t;
  memcpy(c->key + 1, data->value, bytes);
  c->cached = 1;
  return 1;
}
