// copyAST and indexAST: fresh trees of the same shape, numbers flattened
// to plain reals, names re-bound to value-vector slots.
#include "ast_compare.h"
#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/processAST.h"

using namespace asttest;

// Builds a fraction node, one of the number forms that a copy turns into a plain real: 1 over 4 is
// expected back as 0.25.
static ASTNode_t *rational(long num, long den)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setRational(n, num, den);
  return n;
}

// The value is mantissa times ten to the exponent, so 2 and -3 stand for 0.002.
static ASTNode_t *realE(double mantissa, long exponent)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setRealWithExponent(n, mantissa, exponent);
  return n;
}

static ASTNode_t *timeSymbol(const char *text)
{
  ASTNode_t *n = ASTNode_create();
  // The type goes in before the name, because libsbml makes a plain name of a node that is named
  // while it still has no type.
  ASTNode_setType(n, AST_NAME_TIME);
  ASTNode_setName(n, text);
  return n;
}

// Holds functions that build the trees, not the trees themselves, so the test makes fresh ones and
// can own and free them.
struct CopyCase {
  const char *what;
  ASTNode_t *(*input)();
  ASTNode_t *(*expected)();
};

static const CopyCase copyCases[] = {
    {"index node keeps slot and name", [] { return indexed("S1", 7); },
     [] { return indexed("S1", 7); }},
    {"unbound index node becomes a plain name",
     [] {
       // An index node with a name but no slot set; there is no binding to keep, so the copy is an
       // ordinary name.
       ASTNode_t *n = ASTNode_createIndexName();
       ASTNode_setName(n, "S1");
       return n;
     },
     [] { return name("S1"); }},
    {"index node turned into a number is a plain number",
     [] {
       // Setting a real changes the node's type, and the former name and slot 3 must not show up
       // in the copy.
       ASTNode_t *n = indexed("k", 3);
       ASTNode_setReal(n, 2.5);
       return n;
     },
     [] { return real(2.5); }},
    {"rational is flattened", [] { return rational(1, 4); }, [] { return real(0.25); }},
    {"e-notation is flattened", [] { return realE(2, -3); }, [] { return real(0.002); }},
    {"integer stays integer", [] { return integer(-3); }, [] { return integer(-3); }},
    {"time symbol becomes a name with its text", [] { return timeSymbol("t"); },
     [] { return name("t"); }},
    {"user function call keeps name and arguments",
     [] {
       return call("f", {indexed("x", 1), integer(2)});
     },
     [] {
       return call("f", {indexed("x", 1), integer(2)});
     }},
    {"operators, built-ins, logic and piecewise by type",
     [] {
       // The fraction 1/2 sits two levels down and is still expected as 0.5, so the flattening has
       // to reach every level. The divide node without arguments checks that a missing child is no
       // obstacle.
       return node(AST_FUNCTION_PIECEWISE,
                   {node(AST_FUNCTION_SIN, {neg(name("x"))}),
                    node(AST_LOGICAL_AND, {node(AST_RELATIONAL_LT, {name("x"), rational(1, 2)}),
                                           node(AST_CONSTANT_TRUE)}),
                    node(AST_FUNCTION_POWER, {node(AST_CONSTANT_PI), node(AST_DIVIDE, {})})});
     },
     [] {
       return node(AST_FUNCTION_PIECEWISE,
                   {node(AST_FUNCTION_SIN, {neg(name("x"))}),
                    node(AST_LOGICAL_AND, {node(AST_RELATIONAL_LT, {name("x"), real(0.5)}),
                                           node(AST_CONSTANT_TRUE)}),
                    node(AST_FUNCTION_POWER, {node(AST_CONSTANT_PI), node(AST_DIVIDE, {})})});
     }},
    {"types beyond Level 2 are copied by type",
     [] {
       // Several nodes here have an unusual number of arguments, such as an implication with one.
       // Type and children are expected back as they are, with no check of their meaning.
       return node(AST_FUNCTION_MAX,
                   {node(AST_NAME_AVOGADRO), node(AST_FUNCTION_REM, {name("a"), integer(2)}),
                    node(AST_LOGICAL_IMPLIES, {node(AST_CONSTANT_FALSE)}),
                    node(AST_FUNCTION_RATE_OF, {name("S")}), node(AST_CSYMBOL_FUNCTION),
                    node(AST_DISTRIB_FUNCTION_NORMAL, {integer(0), integer(1)}),
                    node(AST_UNKNOWN, {name("u")})});
     },
     [] {
       return node(AST_FUNCTION_MAX,
                   {node(AST_NAME_AVOGADRO), node(AST_FUNCTION_REM, {name("a"), integer(2)}),
                    node(AST_LOGICAL_IMPLIES, {node(AST_CONSTANT_FALSE)}),
                    node(AST_FUNCTION_RATE_OF, {name("S")}), node(AST_CSYMBOL_FUNCTION),
                    node(AST_DISTRIB_FUNCTION_NORMAL, {integer(0), integer(1)}),
                    node(AST_UNKNOWN, {name("u")})});
     }},
};

TEST(CopyAST, CopiesShapeAndSharesNothing)
{
  for (const CopyCase &c : copyCases) {
    SCOPED_TRACE(c.what);
    Tree in(c.input()), want(c.expected());
    // A snapshot taken by libsbml's own deep copy before copyAST runs, to compare the input with
    // at the end.
    Tree before(ASTNode_deepCopy(in.get()));
    Tree out(copyAST(in.get()));
    EXPECT_TRUE(astEqual(want.get(), out.get()));
    // Both trees are freed separately, so a shared node would be freed twice.
    EXPECT_FALSE(sharesNode(in.get(), out.get()));
    out.reset(); // releasing the copy leaves the input intact
    EXPECT_EQ(text(before.get()), text(in.get()));
  }
}

TEST(CopyAST, NullAndNumberChildrenAreNotCopied)
{
  EXPECT_EQ(copyAST(nullptr), nullptr);
  // A number is a leaf even if someone attached children to it.
  Tree n(integer(4));
  // The added child now belongs to n and is freed with it; only the copy leaves it out.
  ASTNode_addChild(n.get(), name("junk"));
  Tree out(copyAST(n.get()));
  Tree want(integer(4));
  EXPECT_TRUE(astEqual(want.get(), out.get()));
}

TEST(IndexAST, BindsNamesToSlots)
{
  char s1[] = "S1", s2[] = "S2", k1[] = "k1", a[] = "A", k1b[] = "K1";
  char *names[] = {s1, s2, k1};
  // k1 is the third name and S1 the first, so they are bound to slots 2 and 0.
  Tree product(parse("k1 * S1"));
  Tree out(indexAST(product.get(), 3, names));
  Tree want(node(AST_TIMES, {indexed("k1", 2), indexed("S1", 0)}));
  EXPECT_TRUE(astEqual(want.get(), out.get()));
  EXPECT_FALSE(sharesNode(product.get(), out.get()));
  // The input keeps its plain names; the slots appear only in the new tree.
  EXPECT_EQ(ASTNode_isIndexName(ASTNode_getChild(product.get(), 0)), 0);

  // The last matching slot wins; comparison is case-sensitive; an index
  // already present is ignored and the name re-bound.
  char *dup[] = {s1, a, s2, k1b, a};
  // A is in slots 1 and 4 and gets 4. S2 drops its old index 9 for slot 2, k1 does not match K1
  // and stays plain, and the time symbol is bound by its text S1 to slot 0.
  Tree f(node(AST_PLUS, {name("A"), indexed("S2", 9), name("k1"), timeSymbol("S1")}));
  Tree got(indexAST(f.get(), 5, dup));
  Tree expect(node(AST_PLUS, {indexed("A", 4), indexed("S2", 2), name("k1"), indexed("S1", 0)}));
  EXPECT_TRUE(astEqual(expect.get(), got.get()));

  // Only the first nvalues slots are searched.
  Tree partial(indexAST(f.get(), 2, dup));
  Tree expectPartial(node(AST_PLUS, {indexed("A", 1), name("S2"), name("k1"), indexed("S1", 0)}));
  EXPECT_TRUE(astEqual(expectPartial.get(), partial.get()));
}

TEST(IndexAST, NoSlotsGivesPlainCopy)
{
  // With no slots even the bound x loses its index 3, whereas copyAST would keep it. Fractions are
  // flattened and time symbols become names as in a copy.
  Tree f(call("f", {indexed("x", 3), node(AST_TIMES, {rational(1, 2), timeSymbol("time")})}));
  Tree out(indexAST(f.get(), 0, nullptr));
  Tree want(call("f", {name("x"), node(AST_TIMES, {real(0.5), name("time")})}));
  EXPECT_TRUE(astEqual(want.get(), out.get()));
  EXPECT_EQ(indexAST(nullptr, 0, nullptr), nullptr);
}
