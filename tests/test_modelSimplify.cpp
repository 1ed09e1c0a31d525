// In-place substitution of names and function calls, compared as whole
// trees; the root of the changed formula must stay the same object.
#include "ast_compare.h"
#include "vorstel/ASTIndexNameNode.h"
#include "vorstel/modelSimplify.h"

#include <sbml/SBMLTypes.h>

using namespace asttest;

// Children are given left then right, so op(AST_MINUS, name("b"), name("a")) stands for b - a.
static ASTNode_t *op(ASTNodeType_t t, ASTNode_t *a, ASTNode_t *b) { return node(t, {a, b}); }

// Builds the leaf through the API, because infix text such as 1/2 is read as a division of two
// integers and not as a rational number. The caller owns the returned node; the case table below
// hands it to a Tree.
static ASTNode_t *rational(long num, long den)
{
  ASTNode_t *n = ASTNode_create();
  ASTNode_setRational(n, num, den);
  return n;
}

TEST(ReplaceName, ByValue)
{
  Tree f(parse("y + y * z"));
  const ASTNode_t *root = f.get();
  // One y hangs directly under the root and the other inside the product, so y + y * z must become
  // 2.5 + 2.5 * z: the search goes through the whole tree and does not stop at the first match.
  AST_replaceNameByValue(f.get(), "y", 2.5);
  Tree want(op(AST_PLUS, real(2.5), op(AST_TIMES, real(2.5), name("z"))));
  EXPECT_TRUE(astEqual(want.get(), f.get()));
  EXPECT_EQ(root, f.get());

  Tree other(parse("Y * z")); // names are case-sensitive
  AST_replaceNameByValue(other.get(), "y", 2.5);
  Tree same(parse("Y * z"));
  EXPECT_TRUE(astEqual(same.get(), other.get()));

  // The root itself may be the name; it changes in place.
  Tree lone(name("y"));
  // The integer -1 is converted to double, so the name node turns into a real one, and that prints
  // as "-1" without a decimal part.
  AST_replaceNameByValue(lone.get(), "y", -1);
  Tree minusOne(real(-1));
  EXPECT_TRUE(astEqual(minusOne.get(), lone.get()));
  EXPECT_EQ(text(lone.get()), "-1");
}

TEST(ReplaceName, ByName)
{
  // An indexed y and a plain y stand side by side. The first must keep index 3 under its new name,
  // the second becomes a plain x, and w is left as it is.
  Tree f(op(AST_TIMES, indexed("y", 3), op(AST_PLUS, name("y"), name("w"))));
  AST_replaceNameByName(f.get(), "y", "x");
  Tree want(op(AST_TIMES, indexed("x", 3), op(AST_PLUS, name("x"), name("w"))));
  EXPECT_TRUE(astEqual(want.get(), f.get()));
}

TEST(ReplaceName, ByFormula)
{
  // The trees are given as functions, so each row builds its own nodes only when it runs. The
  // release() calls give up the parsed tree, and the Tree objects in the loop take it over.
  struct {
    const char *what;
    ASTNode_t *(*formula)();
    ASTNode_t *(*expected)();
  } cases[] = {
      {"a sum is inserted once, not recursively", [] { return parse("a + y").release(); },
       [] { return op(AST_TIMES, op(AST_PLUS, name("a"), name("y")), integer(2)); }},
      {"an integer", [] { return integer(4); },
       [] { return op(AST_TIMES, integer(4), integer(2)); }},
      {"a rational becomes a real", [] { return rational(1, 2); },
       [] { return op(AST_TIMES, real(0.5), integer(2)); }},
      {"a built-in function", [] { return parse("sin(x)").release(); },
       [] { return op(AST_TIMES, node(AST_FUNCTION_SIN, {name("x")}), integer(2)); }},
      {"a user function call", [] { return parse("g(x, 1)").release(); },
       [] {
         return op(AST_TIMES, call("g", {name("x"), integer(1)}), integer(2));
       }},
      {"a bound name keeps only its name", [] { return indexed("x", 9); },
       [] { return op(AST_TIMES, name("x"), integer(2)); }},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    Tree f(parse("y * 2")), formula(c.formula()), want(c.expected());
    std::string before = text(formula.get());
    AST_replaceNameByFormula(f.get(), "y", formula.get());
    EXPECT_TRUE(astEqual(want.get(), f.get()));
    // The formula is copied in, not linked in. Both trees are freed at the end of the pass, so a
    // node belonging to both would be freed twice.
    EXPECT_FALSE(sharesNode(f.get(), formula.get()));
    EXPECT_EQ(before, text(formula.get()));
    // A name left over from the replaced node would show up here.
    EXPECT_EQ(text(want.get()), text(f.get()));
  }
}

TEST(ReplaceName, IndexNodeKeepsSlotOrClass)
{
  Tree x(name("x")), sum(parse("a + b"));
  Tree f(op(AST_TIMES, indexed("y", 3), indexed("y", 5)));
  // The plain x carries no index of its own, so the two nodes keep 3 and 5 from the y they
  // replace. The second substitution below searches for x and therefore depends on this one having
  // run.
  AST_replaceNameByFormula(f.get(), "y", x.get());
  Tree want(op(AST_TIMES, indexed("x", 3), indexed("x", 5)));
  EXPECT_TRUE(astEqual(want.get(), f.get()));

  // Turned into a sub-formula it is still an index node, of type plus.
  AST_replaceNameByFormula(f.get(), "x", sum.get());
  const ASTNode_t *first = ASTNode_getChild(f.get(), 0);
  EXPECT_EQ(ASTNode_getType(first), AST_PLUS);
  // The answer is 1 although the type is plus, so ASTNode_isIndexName speaks of the object's class
  // and not of what the node now means. Code that wants a name has to look at the type as well.
  EXPECT_EQ(ASTNode_isIndexName(first), 1);
  EXPECT_EQ(text(f.get()), "(a + b) * (a + b)");
}

TEST(ReplaceName, ByParameters)
{
  KineticLaw_t *kl = KineticLaw_create(2, 4);
  Parameter_t *k = KineticLaw_createParameter(kl);
  Parameter_setId(k, "k");
  Parameter_setValue(k, 0.1);
  // The constant flag decides what is inserted: k is replaced by 0.1 in both places, while v stays
  // a name even though it has the value 7.
  Parameter_setConstant(k, 1);
  Parameter_t *v = KineticLaw_createParameter(kl);
  Parameter_setId(v, "v");
  Parameter_setValue(v, 7);
  Parameter_setConstant(v, 0);

  Tree f(parse("k * S / (v + k)"));
  AST_replaceNameByParameters(f.get(), KineticLaw_getListOfParameters(kl));
  Tree want(
      op(AST_DIVIDE, op(AST_TIMES, real(0.1), name("S")), op(AST_PLUS, name("v"), real(0.1))));
  EXPECT_TRUE(astEqual(want.get(), f.get()));
  // A null list means there is nothing to replace, and the tree must come through unchanged.
  AST_replaceNameByParameters(f.get(), nullptr);
  EXPECT_TRUE(astEqual(want.get(), f.get()));
  // The parameters and their list belong to the kinetic law, so this one call releases them all,
  // after the last use of the list.
  KineticLaw_free(kl);
}

struct InlineCase {
  const char *what;
  const char *lambda;
  const char *formula;
  ASTNode_t *(*expected)();
};

// Several rows fail if parameters are replaced one after the other. For f(b, 1) with a + b,
// replacing a first gives b + b, and replacing b then gives 1 + 1 instead of b + 1. For f(b, a)
// with a - b the same method ends in a - a instead of b - a. All parameters have to be replaced in
// a single pass over the body.
static const InlineCase inlineCases[] = {
    {"arguments replace parameters", "lambda(a, b, a + b)", "f(x, 2)",
     [] { return op(AST_PLUS, name("x"), integer(2)); }},
    // Parameters are bound by the lambda: a name an argument brings in is
    // the caller's, even when it equals a later parameter's name.
    {"an argument naming a later parameter stays", "lambda(a, b, a + b)", "f(b, 1)",
     [] { return op(AST_PLUS, name("b"), integer(1)); }},
    {"arguments may swap the parameters", "lambda(a, b, a - b)", "f(b, a)",
     [] { return op(AST_MINUS, name("b"), name("a")); }},
    {"a parameter name inside an argument stays", "lambda(x, y, x * y)", "f(y + 1, 2)",
     [] { return op(AST_TIMES, op(AST_PLUS, name("y"), integer(1)), integer(2)); }},
    {"a parameter used twice takes its argument twice", "lambda(a, b, a * b + a)", "f(b, a)",
     [] { return op(AST_PLUS, op(AST_TIMES, name("b"), name("a")), name("b")); }},
    {"surplus arguments are ignored", "lambda(a, b, a + b)", "f(x, 2, 3)",
     [] { return op(AST_PLUS, name("x"), integer(2)); }},
    {"missing arguments leave the call", "lambda(a, b, a + b)", "f(x)",
     [] { return call("f", {name("x")}); }},
    {"a name body gives a name", "lambda(a, a)", "f(k)", [] { return name("k"); }},
    {"a number body gives the number", "lambda(a, 3)", "f(x)", [] { return integer(3); }},
    {"no parameters", "lambda(5)", "2 * f()", [] { return op(AST_TIMES, integer(2), integer(5)); }},
    {"a built-in body", "lambda(a, sin(a * 2))", "f(y) + 1",
     [] {
       return op(AST_PLUS, node(AST_FUNCTION_SIN, {op(AST_TIMES, name("y"), integer(2))}),
                 integer(1));
     }},
    {"a call body keeps its name", "lambda(a, g(a))", "f(y)",
     [] { return call("g", {name("y")}); }},
    {"every call is replaced", "lambda(a, b, a * b)", "f(x, 1) - f(y, f)",
     [] {
       // The second argument of f(y, f) is the plain name f. Only calls are replaced, so it
       // survives as a name.
       return op(AST_MINUS, op(AST_TIMES, name("x"), integer(1)),
                 op(AST_TIMES, name("y"), name("f")));
     }},
    {"a nested call is inserted as it was", "lambda(a, b, a + b)", "f(f(x, 1), 2)",
     [] {
       // The inner f(x, 1) belongs to an argument, and arguments are not searched again after
       // insertion. One application can therefore leave calls of f behind, and a caller that wants
       // none left has to repeat it.
       return op(AST_PLUS, call("f", {name("x"), integer(1)}), integer(2));
     }},
    {"other functions are untouched", "lambda(a, b, a + b)", "g(x, 2) * exp(f(x, y))",
     [] {
       // The call of g stays, but the search still goes down into the arguments of exp and
       // replaces the f(x, y) found there.
       return op(AST_TIMES, call("g", {name("x"), integer(2)}),
                 node(AST_FUNCTION_EXP, {op(AST_PLUS, name("x"), name("y"))}));
     }},
};

TEST(ReplaceFunctionDefinition, InlinesCalls)
{
  for (const InlineCase &c : inlineCases) {
    SCOPED_TRACE(c.what);
    Tree lambda(parse(c.lambda)), f(parse(c.formula)), want(c.expected());
    // In a lambda node the last child is the body and those before it are the parameters, so
    // lambda(5) is a body alone. The checks below mean nothing for another node type, hence the
    // assertion.
    ASSERT_EQ(ASTNode_getType(lambda.get()), AST_LAMBDA);
    std::string before = text(lambda.get());
    const ASTNode_t *root = f.get();
    AST_replaceFunctionDefinition(f.get(), "f", lambda.get());
    EXPECT_TRUE(astEqual(want.get(), f.get()));
    EXPECT_EQ(text(want.get()), text(f.get()));
    EXPECT_EQ(root, f.get());
    EXPECT_FALSE(sharesNode(f.get(), lambda.get()));
    EXPECT_EQ(before, text(lambda.get()));
  }
}

TEST(ReplaceFunctionDefinition, BuiltInsMatchByTheirName)
{
  Tree lambda(parse("lambda(a, a)")), f(parse("sin(x) + cos(x)"));
  // A built-in call has a node type of its own instead of AST_FUNCTION, yet it is found by the
  // text "sin". With the body a, sin(x) becomes x, and cos(x) is left alone.
  AST_replaceFunctionDefinition(f.get(), "sin", lambda.get());
  Tree want(op(AST_PLUS, name("x"), node(AST_FUNCTION_COS, {name("x")})));
  EXPECT_TRUE(astEqual(want.get(), f.get()));
}

// A small Level 2 model built in place: compartments, species, parameters,
// rules and a function definition.
class ReplaceConstants : public ::testing::Test {
protected:
  // Must be declared before m, because members are initialised in order of declaration and the
  // model is created inside this document.
  SBMLDocument_t *doc = SBMLDocument_createWithLevelAndVersion(2, 4);
  Model_t *m = SBMLDocument_createModel(doc);

  // The document owns the model and everything created in it, so nothing else is freed here.
  ~ReplaceConstants() override { SBMLDocument_free(doc); }

  void compartment(const char *id, double size, int constant)
  {
    Compartment_t *c = Model_createCompartment(m);
    Compartment_setId(c, id);
    Compartment_setSize(c, size);
    Compartment_setConstant(c, constant);
  }
  // Returns the species, still owned by the model, so that the test can choose between setting an
  // amount and setting a concentration.
  Species_t *species(const char *id, const char *comp, int constant, int boundary)
  {
    Species_t *s = Model_createSpecies(m);
    Species_setId(s, id);
    Species_setCompartment(s, comp);
    Species_setConstant(s, constant);
    Species_setBoundaryCondition(s, boundary);
    return s;
  }
  void parameter(const char *id, double value, int constant)
  {
    Parameter_t *p = Model_createParameter(m);
    Parameter_setId(p, id);
    Parameter_setValue(p, value);
    Parameter_setConstant(p, constant);
  }
  void rule(Rule_t *r, const char *var, const char *formula)
  {
    Tree math(parse(formula));
    Rule_setVariable(r, var);
    Rule_setMath(r, math.get()); // copies
  }
};

TEST_F(ReplaceConstants, RulesFromLastToFirst)
{
  parameter("w", 1, 0);
  parameter("y", 0, 0);
  parameter("z", 0, 0);
  rule(Model_createAssignmentRule(m), "y", "2 * w");
  rule(Model_createAssignmentRule(m), "z", "y + 1");
  rule(Model_createRateRule(m), "w", "z"); // not inserted

  Tree f(name("z"));
  const ASTNode_t *root = f.get();
  // Going from the last rule to the first, z becomes y + 1 and then 2 * w + 1. In the other order
  // the rule for y would find no y yet, and the result would stop at y + 1. The rate rule gives
  // the derivative of w, not its value, so w stays a name.
  AST_replaceConstants(m, f.get());
  Tree want(op(AST_PLUS, op(AST_TIMES, integer(2), name("w")), integer(1)));
  EXPECT_TRUE(astEqual(want.get(), f.get()));
  EXPECT_EQ(root, f.get());
}

TEST_F(ReplaceConstants, ValuesOfConstantsAndSpecies)
{
  compartment("c", 2, 1);
  compartment("v", 5, 0);
  Species_setInitialAmount(species("C", "c", 1, 0), 3);           // constant: 3 / 2
  Species_setInitialConcentration(species("B", "c", 0, 1), 0.25); // boundary, free
  Species_setInitialConcentration(species("R", "c", 0, 1), 9);    // boundary, rate rule
  Species_setInitialConcentration(species("S", "c", 0, 0), 4);    // ODE variable
  Species_setInitialAmount(species("L", "nowhere", 1, 0), 1);     // compartment missing
  parameter("k", 0.5, 1);
  parameter("p", 3, 0);
  rule(Model_createRateRule(m), "R", "-k");
  FunctionDefinition_t *fd = Model_createFunctionDefinition(m);
  FunctionDefinition_setId(fd, "mul");
  Tree lambda(parse("lambda(a, b, a * b)"));
  // The definition keeps its own copy, and the Tree still frees the parsed lambda.
  FunctionDefinition_setMath(fd, lambda.get());

  Tree f(parse("mul(k, S) + C * B * R / c / v + p + L"));
  // The call of mul is expanded and its k becomes 0.5. C turns into 1.5, B into 0.25 and c into 2.
  // The names S, R, v and p remain because their values may change, and L remains because its
  // amount cannot be divided by the size of a compartment that does not exist.
  AST_replaceConstants(m, f.get());
  // The compartment size is written 2.0 so that the parser makes a real node, as the substitution
  // does; a plain 2 would be an integer node.
  Tree want(parse("0.5 * S + 1.5 * 0.25 * R / 2.0 / v + p + L"));
  EXPECT_TRUE(astEqual(want.get(), f.get()));
}
