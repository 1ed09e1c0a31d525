// simplifyAST and determinantNAST: whole result trees are compared, and
// no result may share a node with its input.
#include "ast_compare.h"
#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/processAST.h"

#include <vector>

using namespace asttest;

// Builds pairs of formula trees, runs simplifyAST or determinantNAST on the first and compares the
// result, node by node, with the second. The simplifier cases sit in three tables of builder
// functions, which one loop works through, so each run starts from freshly built trees. The
// determinant tests take their matrices from rows of infix text or from hand-made index nodes.
// Besides the shape of the result, the tests check ownership: input and output are released
// separately, so they may have no node in common.
static ASTNode_t *rational(long num, long den)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setRational(n, num, den);
  return n;
}

// The new node takes over both operands, so a tree passed in here must not be released or used a
// second time.
static ASTNode_t *op(ASTNodeType_t t, ASTNode_t *a, ASTNode_t *b) { return node(t, {a, b}); }
static ASTNode_t *x() { return name("x"); }
static ASTNode_t *a() { return name("a"); }
static ASTNode_t *b() { return name("b"); }

// One row of a table. The builders are plain function pointers, so the lambdas may capture
// nothing, and a name such as x can stand directly as the expected result. Both return a tree the
// caller owns.
struct SimplifyCase {
  const char *what;
  ASTNode_t *(*input)();
  ASTNode_t *(*expected)();
};

// Expected types matter as much as values. Multiplying by zero keeps the kind of the zero: x * 0
// gives the integer 0, x * 0.0 the real 0.0, and the rational 0/5 turns into the real 0.0. Powers
// that collapse to a constant give reals, and a zero exponent wins over a zero base, so 0 ^ 0 is
// 1.0 and not 0.0.
static const SimplifyCase neutralCases[] = {
    {"x + 0", [] { return parse("x + 0").release(); }, x},
    {"0 + x", [] { return parse("0 + x").release(); }, x},
    {"x - 0", [] { return parse("x - 0").release(); }, x},
    {"x * 1", [] { return parse("x * 1").release(); }, x},
    {"1 * x", [] { return parse("1 * x").release(); }, x},
    {"x / 1", [] { return parse("x / 1").release(); }, x},
    {"x ^ 1", [] { return parse("x ^ 1").release(); }, x},
    {"pow(x, 1.0)", [] { return parse("pow(x, 1.0)").release(); }, x},
    {"x * 1e0", [] { return parse("x * 1e0").release(); }, x},
    {"0 - x", [] { return parse("0 - x").release(); }, [] { return neg(x()); }},
    {"x * 0 keeps the integer zero", [] { return parse("x * 0").release(); },
     [] { return integer(0); }},
    {"0 * x", [] { return parse("0 * x").release(); }, [] { return integer(0); }},
    {"x * 0.0 keeps the real zero", [] { return parse("x * 0.0").release(); },
     [] { return real(0.0); }},
    {"x * (0/5) flattens the rational zero", [] { return op(AST_TIMES, x(), rational(0, 5)); },
     [] { return real(0.0); }},
    {"0 / x", [] { return parse("0 / x").release(); }, [] { return integer(0); }},
    {"0 / 0", [] { return parse("0 / 0").release(); }, [] { return integer(0); }},
    {"x ^ 0", [] { return parse("x ^ 0").release(); }, [] { return real(1.0); }},
    {"0 ^ 0", [] { return parse("0 ^ 0").release(); }, [] { return real(1.0); }},
    {"1 ^ x", [] { return parse("1 ^ x").release(); }, [] { return real(1.0); }},
    {"0 ^ x", [] { return parse("0 ^ x").release(); }, [] { return real(0.0); }},
    {"pow(x, y) keeps its form", [] { return parse("pow(x, y)").release(); },
     [] {
       // The call form and the operator form of a power are different node types. Neither may be
       // turned into the other when nothing simplifies.
       return node(AST_FUNCTION_POWER, {x(), name("y")});
     }},
    {"x ^ y keeps its form", [] { return parse("x ^ y").release(); },
     [] { return op(AST_POWER, x(), name("y")); }},
    {"2 + 3 is not folded", [] { return parse("2 + 3").release(); },
     [] { return op(AST_PLUS, integer(2), integer(3)); }},
};

// A minus sign is pulled out of sums, products and quotients, or absorbed by turning a sum into a
// difference. For a = 2 and b = 3, (-a) - b = -5 becomes -(a + b), and (-a) + b = 1 becomes b - a
// with the operands swapped. A power keeps the sign inside, because (-2) ^ 2 is 4 while -(2 ^ 2)
// is -4. The last rows need the operands simplified before the rule for their parent is chosen.
static const SimplifyCase signCases[] = {
    {"-(-(x))", [] { return neg(neg(x())); }, x},
    {"-(0)", [] { return neg(integer(0)); }, [] { return integer(0); }},
    {"-(x * 0.0)", [] { return neg(op(AST_TIMES, x(), real(0))); }, [] { return real(0); }},
    {"(-a) + (-b)", [] { return op(AST_PLUS, neg(a()), neg(b())); },
     [] { return neg(op(AST_PLUS, a(), b())); }},
    {"(-a) + b", [] { return op(AST_PLUS, neg(a()), b()); },
     [] { return op(AST_MINUS, b(), a()); }},
    {"a + (-b)", [] { return op(AST_PLUS, a(), neg(b())); },
     [] { return op(AST_MINUS, a(), b()); }},
    {"(-a) - (-b)", [] { return op(AST_MINUS, neg(a()), neg(b())); },
     [] { return op(AST_MINUS, b(), a()); }},
    {"(-a) - b", [] { return op(AST_MINUS, neg(a()), b()); },
     [] { return neg(op(AST_PLUS, a(), b())); }},
    {"a - (-b)", [] { return op(AST_MINUS, a(), neg(b())); },
     [] { return op(AST_PLUS, a(), b()); }},
    {"(-a) * (-b)", [] { return op(AST_TIMES, neg(a()), neg(b())); },
     [] { return op(AST_TIMES, a(), b()); }},
    {"(-a) * b", [] { return op(AST_TIMES, neg(a()), b()); },
     [] { return neg(op(AST_TIMES, a(), b())); }},
    {"a * (-b)", [] { return op(AST_TIMES, a(), neg(b())); },
     [] { return neg(op(AST_TIMES, a(), b())); }},
    {"(-a) / (-b)", [] { return op(AST_DIVIDE, neg(a()), neg(b())); },
     [] { return op(AST_DIVIDE, a(), b()); }},
    {"(-a) / b", [] { return op(AST_DIVIDE, neg(a()), b()); },
     [] { return neg(op(AST_DIVIDE, a(), b())); }},
    {"a / (-b)", [] { return op(AST_DIVIDE, a(), neg(b())); },
     [] { return neg(op(AST_DIVIDE, a(), b())); }},
    {"(-a) ^ b keeps the sign inside", [] { return op(AST_POWER, neg(a()), b()); },
     [] { return op(AST_POWER, neg(a()), b()); }},
    {"(x + 0) * 1 composes", [] { return parse("(x + 0) * 1").release(); }, x},
    {"-(-(x)) * y composes", [] { return op(AST_TIMES, neg(neg(x())), name("y")); },
     [] { return op(AST_TIMES, x(), name("y")); }},
    {"-(-a) - -(b*1) composes",
     [] { return op(AST_MINUS, neg(neg(a())), neg(op(AST_TIMES, b(), integer(1)))); },
     [] { return op(AST_PLUS, a(), b()); }},
};

// Sums and products with any number of operands become nested pairs: none gives the neutral
// element, one gives the operand itself. Other node types keep their type and operand count, while
// their operands are still simplified.
static const SimplifyCase shapeCases[] = {
    {"sum a, b, c, d nests to the right",
     [] {
       return node(AST_PLUS, {a(), b(), name("c"), name("d")});
     },
     [] { return op(AST_PLUS, a(), op(AST_PLUS, b(), op(AST_PLUS, name("c"), name("d")))); }},
    {"product a, b, c nests to the right",
     [] {
       return node(AST_TIMES, {a(), b(), name("c")});
     },
     [] { return op(AST_TIMES, a(), op(AST_TIMES, b(), name("c"))); }},
    {"sum 0, a, b keeps the outer zero",
     [] {
       // The binary 0 + x drops its zero, but here the leading zero of a longer sum stays.
       // Expected is 0 + (a + b).
       return node(AST_PLUS, {integer(0), a(), b()});
     },
     [] { return op(AST_PLUS, integer(0), op(AST_PLUS, a(), b())); }},
    {"sum a, b, 0 drops the inner zero",
     [] {
       // Nesting gives a + (b + 0), and the inner pair reduces to b.
       return node(AST_PLUS, {a(), b(), integer(0)});
     },
     [] { return op(AST_PLUS, a(), b()); }},
    {"product a, -b, -c",
     [] {
       // The two signs meet in the inner pair and cancel: with 2, -3 and -4 the product is 2 * (3
       // * 4) = 24.
       return node(AST_TIMES, {a(), neg(b()), neg(name("c"))});
     },
     [] { return op(AST_TIMES, a(), op(AST_TIMES, b(), name("c"))); }},
    {"empty sum", [] { return node(AST_PLUS); }, [] { return integer(0); }},
    {"empty product", [] { return node(AST_TIMES); }, [] { return integer(1); }},
    {"sum of one", [] { return node(AST_PLUS, {op(AST_TIMES, x(), integer(1))}); }, x},
    {"product of one", [] { return node(AST_TIMES, {neg(neg(x()))}); }, x},
    {"quotient of one operand is kept",
     [] { return node(AST_DIVIDE, {op(AST_PLUS, x(), integer(0))}); },
     [] { return node(AST_DIVIDE, {x()}); }},
    {"difference of three operands is kept",
     [] {
       // Only the double negation goes. The zero in the middle stays, since the rules for a
       // difference are for two operands.
       return node(AST_MINUS, {a(), integer(0), neg(neg(b()))});
     },
     [] {
       return node(AST_MINUS, {a(), integer(0), b()});
     }},
    {"empty difference is kept", [] { return node(AST_MINUS); }, [] { return node(AST_MINUS); }},
    {"sin(x * 1)", [] { return parse("sin(x * 1)").release(); },
     [] { return node(AST_FUNCTION_SIN, {x()}); }},
    {"user call simplifies arguments", [] { return parse("f(x + 0, 2 * 1)").release(); },
     [] {
       // 2 * 1 becomes 2 because the factor one is neutral, not because constants are folded; 2 +
       // 3 stays a sum.
       return call("f", {x(), integer(2)});
     }},
    {"index node keeps its slot", [] { return indexed("S", 4); }, [] { return indexed("S", 4); }},
    {"index node in a sum", [] { return op(AST_PLUS, indexed("S", 4), integer(0)); },
     [] { return indexed("S", 4); }},
    {"e-notation and rationals become reals",
     [] { return op(AST_PLUS, parse("2e-3").release(), rational(1, 4)); },
     [] { return op(AST_PLUS, real(0.002), real(0.25)); }},
    {"time symbol becomes a plain name",
     [] {
       // The result must be an ordinary name node that carries over the text "t". The factor 1
       // shows that the neutral rule applies to this node type too.
       ASTNode_t *t = node(AST_NAME_TIME);
       ASTNode_setName(t, "t");
       return op(AST_TIMES, integer(1), t);
     },
     [] { return name("t"); }},
    {"logic, relations and piecewise by type",
     [] {
       // The changes are expected deep inside: x + 0 and x * 1 shrink, while the piecewise, not,
       // greater-than and pi nodes around them survive.
       return node(AST_FUNCTION_PIECEWISE,
                   {op(AST_PLUS, x(), integer(0)),
                    node(AST_LOGICAL_NOT, {op(AST_RELATIONAL_GT, op(AST_TIMES, x(), integer(1)),
                                              node(AST_CONSTANT_PI))})});
     },
     [] {
       return node(
           AST_FUNCTION_PIECEWISE,
           {x(), node(AST_LOGICAL_NOT, {op(AST_RELATIONAL_GT, x(), node(AST_CONSTANT_PI))})});
     }},
    {"types beyond Level 2 by type",
     [] {
       // Nodes without operands must come through as they are, and the operands of the quotient
       // and of the unknown node must still be simplified: -(-a) to a, and 0 + b to b.
       return node(AST_FUNCTION_MAX,
                   {op(AST_TIMES, x(), integer(1)), node(AST_NAME_AVOGADRO),
                    node(AST_FUNCTION_QUOTIENT, {neg(neg(a())), b()}), node(AST_CSYMBOL_FUNCTION),
                    node(AST_UNKNOWN, {op(AST_PLUS, integer(0), b())})});
     },
     [] {
       return node(AST_FUNCTION_MAX,
                   {x(), node(AST_NAME_AVOGADRO), node(AST_FUNCTION_QUOTIENT, {a(), b()}),
                    node(AST_CSYMBOL_FUNCTION), node(AST_UNKNOWN, {b()})});
     }},
};

// Uses EXPECT checks throughout, so one failing case does not hide the ones after it.
static void runCases(const SimplifyCase *cases, size_t n)
{
  for (size_t i = 0; i < n; i++) {
    // Adds the description of the case to a failure message, which would otherwise point just at
    // this shared loop.
    SCOPED_TRACE(cases[i].what);
    Tree in(cases[i].input()), want(cases[i].expected());
    // Must be taken before the call, as it is the reference for the last check of the loop.
    std::string before = text(in.get());
    Tree out(simplifyAST(in.get()));
    EXPECT_TRUE(astEqual(want.get(), out.get()));
    // Equal trees are not enough: in and out each own their nodes, so a node in both would be
    // released twice.
    EXPECT_FALSE(sharesNode(in.get(), out.get()));
    EXPECT_EQ(before, text(in.get())); // the input is only read
  }
}

TEST(SimplifyAST, NeutralAndAbsorbingOperands)
{
  // Dividing the sizes gives the number of rows, which works because the table is a real array
  // here and not a pointer.
  runCases(neutralCases, sizeof neutralCases / sizeof *neutralCases);
}

TEST(SimplifyAST, SignsMoveOutward) { runCases(signCases, sizeof signCases / sizeof *signCases); }

TEST(SimplifyAST, OperandCountsAndOtherNodes)
{
  runCases(shapeCases, sizeof shapeCases / sizeof *shapeCases);
  // A null tree gives null back.
  EXPECT_EQ(simplifyAST(nullptr), nullptr);
}

// A matrix of owned formulas given as rows of infix text.
struct Matrix {
  // Owns the entries, which the destructor frees.
  std::vector<std::vector<ASTNode_t *>> rows;
  // One pointer to the start of each row, giving the ASTNode_t *** that determinantNAST takes.
  // These point into rows and own nothing.
  std::vector<ASTNode_t **> ptrs;
  explicit Matrix(std::vector<std::vector<const char *>> cells)
  {
    for (auto &row : cells) {
      rows.emplace_back();
      for (const char *f : row)
        rows.back().push_back(SBML_parseFormula(f));
    }
    // Done after the rows are filled, because adding an entry can move a row's storage and leave
    // an earlier pointer dangling.
    for (auto &row : rows)
      ptrs.push_back(row.data());
  }
  ~Matrix()
  {
    for (auto &row : rows)
      for (ASTNode_t *n : row)
        ASTNode_free(n);
  }
  // Valid as long as the Matrix lives.
  ASTNode_t ***get() { return ptrs.data(); }
  // Counts rows only, so the cells must form a square.
  int order() const { return (int)rows.size(); }
  // True if t has a node in common with any entry. Such a tree would be left dangling, or be freed
  // twice, once the destructor has run.
  bool sharesWith(const ASTNode_t *t) const
  {
    for (auto &row : rows)
      for (ASTNode_t *n : row)
        if (sharesNode(n, t))
          return true;
    return false;
  }
};

static ASTNode_t *mul(ASTNode_t *l, ASTNode_t *r) { return op(AST_TIMES, l, r); }
static ASTNode_t *sub(ASTNode_t *l, ASTNode_t *r) { return op(AST_MINUS, l, r); }

TEST(DeterminantNAST, CofactorExpansionAlongFirstColumn)
{
  // Products put the entry from column 0 first, so the second term of a 2 x 2 is c * b and not b *
  // c; the comparison depends on that order. A zero in column 0 removes its whole term, leaving
  // -(c * b) or a * d. The 1 x 1 entry a + 0 comes back unsimplified.
  struct {
    const char *what;
    std::vector<std::vector<const char *>> cells;
    ASTNode_t *(*expected)();
  } cases[] = {
      {"1 x 1 is a plain copy", {{"a + 0"}}, [] { return op(AST_PLUS, a(), integer(0)); }},
      {"2 x 2",
       {{"a", "b"}, {"c", "d"}},
       [] { return sub(mul(a(), name("d")), mul(name("c"), b())); }},
      {"2 x 2 with a zero in column 0",
       {{"0", "b"}, {"c", "d"}},
       [] { return neg(mul(name("c"), b())); }},
      {"2 x 2 with a real zero in column 0",
       {{"a", "b"}, {"0.0", "d"}},
       [] { return mul(a(), name("d")); }},
      {"column 0 all zeros gives 0", {{"0", "b"}, {"0.0", "d"}}, [] { return integer(0); }},
      {"3 x 3 nests the sum to the left",
       {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}},
       [] {
         // The signs alternate down column 0, giving (t0 - t1) + t2, and each minor leaves out the
         // row of its factor. With a to h as 1 to 8 and i = 10 this is 1 * 2 - 4 * (-4) + 7 * (-3)
         // = -3.
         ASTNode_t *t0 = mul(a(), sub(mul(name("e"), name("i")), mul(name("h"), name("f"))));
         ASTNode_t *t1 = mul(name("d"), sub(mul(b(), name("i")), mul(name("h"), name("c"))));
         ASTNode_t *t2 = mul(name("g"), sub(mul(b(), name("f")), mul(name("e"), name("c"))));
         return op(AST_PLUS, sub(t0, t1), t2);
       }},
      {"identity 3 x 3",
       {{"1", "0", "0"}, {"0", "1", "0"}, {"0", "0", "1"}},
       [] { return integer(1); }},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    Matrix m(c.cells);
    Tree want(c.expected());
    Tree got(determinantNAST(m.get(), m.order()));
    EXPECT_TRUE(astEqual(want.get(), got.get()));
    EXPECT_FALSE(m.sharesWith(got.get()));
  }
}

TEST(DeterminantNAST, KeepsIndexNodesAndRefusesBadOrder)
{
  // The Trees own the entries and the row arrays below merely borrow them. The matrix is S1, k
  // over 0, S2, so the term with k vanishes and S1 * S2 remains, with both index slots intact.
  Tree s0(indexed("S1", 0)), s1(indexed("S2", 1)), k(indexed("k", 2)), z(integer(0));
  ASTNode_t *row0[] = {s0.get(), k.get()};
  ASTNode_t *row1[] = {z.get(), s1.get()};
  ASTNode_t **rows[] = {row0, row1};
  Tree got(determinantNAST(rows, 2));
  Tree want(mul(indexed("S1", 0), indexed("S2", 1)));
  EXPECT_TRUE(astEqual(want.get(), got.get()));

  EXPECT_EQ(determinantNAST(rows, 0), nullptr);
  // Clears the borrowed pointer only; s1 still owns its node. The change is seen through rows,
  // which points at row1.
  row1[1] = nullptr; // a missing entry is refused, not dereferenced
  EXPECT_EQ(determinantNAST(rows, 2), nullptr);
  EXPECT_EQ(determinantNAST(nullptr, 2), nullptr);
}
