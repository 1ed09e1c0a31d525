// Index name nodes: flat queries, run-time class after in-place type
// changes, and release by libsbml from any position in a tree (the
// sanitizer build reports leaks and mismatched deletes).
#include "ast_compare.h"
#include "vorstel/ASTIndexNameNode.h"

#include <sbml/math/ASTNode.h>

using asttest::Tree;

TEST(ASTIndexNameNode, QueriesOnNullAndPlainNodes)
{
  EXPECT_EQ(ASTNode_isIndexName(nullptr), 0);
  EXPECT_EQ(ASTNode_isSetIndex(nullptr), 0u);
  EXPECT_EQ(ASTNode_getIndex(nullptr), 0u);
  ASTNode_setIndex(nullptr, 3); // must not crash

  Tree plain(asttest::name("S1"));
  EXPECT_EQ(ASTNode_isIndexName(plain.get()), 0);
  EXPECT_EQ(ASTNode_isSetIndex(plain.get()), 0u);
  // Binding a plain node is refused instead of corrupting it.
  ASTNode_setIndex(plain.get(), 5);
  EXPECT_EQ(ASTNode_isSetIndex(plain.get()), 0u);
  EXPECT_STREQ(ASTNode_getName(plain.get()), "S1");
}

TEST(ASTIndexNameNode, FreshNodeAndBinding)
{
  Tree n(ASTNode_createIndexName());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(ASTNode_isIndexName(n.get()), 1);
  EXPECT_EQ(ASTNode_isSetIndex(n.get()), 0u);
  EXPECT_EQ(ASTNode_getIndex(n.get()), 0u);
  EXPECT_EQ(ASTNode_getType(n.get()), AST_NAME);
  EXPECT_EQ(ASTNode_getName(n.get()), nullptr);
  EXPECT_EQ(ASTNode_getNumChildren(n.get()), 0u);

  ASTNode_setIndex(n.get(), 0); // slot 0 is a real binding
  EXPECT_EQ(ASTNode_isSetIndex(n.get()), 1u);
  ASTNode_setIndex(n.get(), 4000000000u);
  EXPECT_EQ(ASTNode_getIndex(n.get()), 4000000000u);
}

// The class is decided at run time, so it survives the in-place type
// changes that substitution makes.
TEST(ASTIndexNameNode, StaysIndexNodeWhenTypeChanges)
{
  Tree n(asttest::indexed("k", 7));
  ASTNode_setReal(n.get(), 2.5);
  EXPECT_EQ(ASTNode_getType(n.get()), AST_REAL);
  EXPECT_EQ(ASTNode_isIndexName(n.get()), 1);
  EXPECT_EQ(ASTNode_isSetIndex(n.get()), 1u);
  EXPECT_EQ(ASTNode_getIndex(n.get()), 7u);

  ASTNode_setType(n.get(), AST_PLUS);
  ASTNode_addChild(n.get(), asttest::indexed("a", 1));
  ASTNode_addChild(n.get(), asttest::name("b"));
  EXPECT_EQ(ASTNode_isIndexName(n.get()), 1);
  EXPECT_EQ(ASTNode_isIndexName(ASTNode_getChild(n.get(), 0)), 1);
  EXPECT_EQ(ASTNode_isIndexName(ASTNode_getChild(n.get(), 1)), 0);
}

// libsbml releases index nodes through ASTNode pointers in several ways;
// each must run this class's destructor and the matching delete.
TEST(ASTIndexNameNode, ReleasedByLibsbmlAnywhereInATree)
{
  // Deep inside a tree, freed with the root.
  ASTNode_t *root = asttest::node(
      AST_TIMES,
      {asttest::indexed("k1", 2),
       asttest::call("f", {asttest::neg(asttest::indexed("S1", 0)),
                           asttest::node(AST_FUNCTION_EXP, {asttest::indexed("S2", 1)})})});
  ASTNode_free(root);

  // An index node as the root.
  ASTNode_free(asttest::indexed("x", 1));

  // Replaced and deleted by libsbml itself.
  Tree sum(asttest::node(AST_PLUS, {asttest::indexed("a", 0), asttest::indexed("b", 1)}));
  ASSERT_EQ(ASTNode_replaceAndDeleteChild(sum.get(), 0, asttest::name("c")),
            LIBSBML_OPERATION_SUCCESS);
  EXPECT_EQ(ASTNode_isIndexName(ASTNode_getChild(sum.get(), 0)), 0);

  // Children moved to another node by swapping, then freed there.
  Tree other(asttest::node(AST_TIMES, {asttest::indexed("z", 3)}));
  ASTNode_swapChildren(sum.get(), other.get());
  EXPECT_EQ(ASTNode_getNumChildren(sum.get()), 1u);
  EXPECT_EQ(ASTNode_getIndex(ASTNode_getChild(sum.get(), 0)), 3u);
  other.reset();

  // libsbml's own deep copy yields plain nodes that are released as such.
  Tree copy(ASTNode_deepCopy(sum.get()));
  EXPECT_EQ(ASTNode_isIndexName(ASTNode_getChild(copy.get(), 0)), 0);
  EXPECT_STREQ(ASTNode_getName(ASTNode_getChild(copy.get(), 0)), "z");
}
