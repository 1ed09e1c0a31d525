/*
 * ast_compare.h - test helpers for formula trees: owning handles, small
 * builders and a structural comparison (type, value, name, index binding
 * and children), so that tests check whole shapes rather than printed text.
 */
#ifndef VORSTEL_TESTS_AST_COMPARE_H
#define VORSTEL_TESTS_AST_COMPARE_H

#include <gtest/gtest.h>
#include <sbml/math/ASTNode.h>
#include <sbml/math/FormulaFormatter.h>
#include <sbml/math/FormulaParser.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

#include "vorstel/ASTIndexNameNode.h"

namespace asttest {

struct AstFree {
  void operator()(ASTNode_t *n) const { ASTNode_free(n); }
};
using Tree = std::unique_ptr<ASTNode_t, AstFree>;

/* Level 1 infix syntax: "a + b", "-x", "x^2", "f(x, 2)". */
inline Tree parse(const char *formula) { return Tree(SBML_parseFormula(formula)); }

inline std::string text(const ASTNode_t *n)
{
  if (n == nullptr)
    return "(null)";
  char *s = SBML_formulaToString(n);
  std::string r = s ? s : "(unprintable)";
  free(s);
  return r;
}

/* Builders: each returns a new node the caller owns. */
inline ASTNode_t *name(const char *s)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setName(n, s);
  return n;
}

inline ASTNode_t *indexed(const char *s, unsigned int slot)
{
  ASTNode_t *n = ASTNode_createIndexName();
  ASTNode_setName(n, s);
  ASTNode_setIndex(n, slot);
  return n;
}

inline ASTNode_t *integer(long v)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setInteger(n, v);
  return n;
}

inline ASTNode_t *real(double v)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setReal(n, v);
  return n;
}

inline ASTNode_t *node(ASTNodeType_t t, std::initializer_list<ASTNode_t *> children = {})
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setType(n, t);
  for (ASTNode_t *c : children)
    ASTNode_addChild(n, c);
  return n;
}

inline ASTNode_t *call(const char *fname, std::initializer_list<ASTNode_t *> args)
{
  ASTNode_t *n = node(AST_FUNCTION, args);
  ASTNode_setName(n, fname);
  return n;
}

inline ASTNode_t *neg(ASTNode_t *a) { return node(AST_MINUS, {a}); }

inline bool sameTree(const ASTNode_t *a, const ASTNode_t *b, const std::string &path,
                     std::string &why)
{
  if (a == nullptr || b == nullptr) {
    if (a == b)
      return true;
    why = path + ": one tree is null";
    return false;
  }
  ASTNodeType_t t = ASTNode_getType(a);
  if (t != ASTNode_getType(b)) {
    why = path + ": type " + std::to_string(t) + " vs " + std::to_string(ASTNode_getType(b));
    return false;
  }
  if (t == AST_INTEGER && ASTNode_getInteger(a) != ASTNode_getInteger(b)) {
    why = path + ": integer value differs";
    return false;
  }
  if (ASTNode_isReal(a)) {
    double x = ASTNode_getReal(a), y = ASTNode_getReal(b);
    if (!(x == y || std::fabs(x - y) <= 1e-14 * std::fmax(std::fabs(x), std::fabs(y)))) {
      why = path + ": real " + std::to_string(x) + " vs " + std::to_string(y);
      return false;
    }
  }
  // Every node but a number reports a name (built-ins report their type's
  // name), so a name left behind by an in-place change shows up here.
  if (!ASTNode_isNumber(a)) {
    const char *x = ASTNode_getName(a), *y = ASTNode_getName(b);
    if ((x == nullptr) != (y == nullptr) || (x && std::strcmp(x, y) != 0)) {
      why = path + ": name " + (x ? x : "(none)") + " vs " + (y ? y : "(none)");
      return false;
    }
  }
  if (ASTNode_isIndexName(a) != ASTNode_isIndexName(b) ||
      ASTNode_isSetIndex(a) != ASTNode_isSetIndex(b) ||
      (ASTNode_isSetIndex(a) && ASTNode_getIndex(a) != ASTNode_getIndex(b))) {
    why = path + ": index binding differs";
    return false;
  }
  unsigned int n = ASTNode_getNumChildren(a);
  if (n != ASTNode_getNumChildren(b)) {
    why = path + ": " + std::to_string(n) + " vs " + std::to_string(ASTNode_getNumChildren(b)) +
          " children";
    return false;
  }
  for (unsigned int i = 0; i < n; i++)
    if (!sameTree(ASTNode_getChild(a, i), ASTNode_getChild(b, i), path + "/" + std::to_string(i),
                  why))
      return false;
  return true;
}

/* Use as EXPECT_TRUE(asttest::astEqual(expected, actual)). */
inline ::testing::AssertionResult astEqual(const ASTNode_t *expected, const ASTNode_t *actual)
{
  std::string why;
  if (sameTree(expected, actual, "root", why))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << text(expected) << ", got " << text(actual) << " (" << why << ")";
}

inline void collectNodes(const ASTNode_t *n, std::set<const ASTNode_t *> &out)
{
  if (n == nullptr)
    return;
  out.insert(n);
  for (unsigned int i = 0; i < ASTNode_getNumChildren(n); i++)
    collectNodes(ASTNode_getChild(n, i), out);
}

/* True when the two trees have a node object in common. */
inline bool sharesNode(const ASTNode_t *a, const ASTNode_t *b)
{
  std::set<const ASTNode_t *> na, nb;
  collectNodes(a, na);
  collectNodes(b, nb);
  for (const ASTNode_t *n : nb)
    if (na.count(n))
      return true;
  return false;
}

} // namespace asttest

#endif
