// Host replies read into trees: search order, joined character data, CDATA, and documents that are refused.
#include <gtest/gtest.h>

#include "streaming/host/XMLNode.hpp"

namespace quarro::app {
namespace {

TEST(XMLNode, FirstIsDepthFirstAndNeverTheNodeItself) {
  auto root = XMLNode::parse("<r><a><b>x</b></a><b>y</b></r>");
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->first("b"));
  // The nested b wins over the one directly under the root because a's subtree is searched before
  // a's next sibling.
  EXPECT_EQ(root->first("b")->text, "x");
  const auto all = root->all("b");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->text, "x");
  EXPECT_EQ(all[1]->text, "y");
  // The search starts at the children, so the root cannot find itself by name.
  EXPECT_EQ(root->first("r"), nullptr);
  EXPECT_EQ(root->first("missing"), nullptr);
}

TEST(XMLNode, KeepsTextAroundChildrenAttributesAndPrefixedNames) {
  auto root = XMLNode::parse(
      "<?xml version=\"1.0\"?><root status_code=\"200\"><a>1<e/>2</a><c><![CDATA[<raw>]]> t "
      "</c><ns:x>v</ns:x></root>");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "root");
  EXPECT_EQ(root->attributes.at("status_code"), "200");
  // The pieces on either side of the e element, 1 and 2, are joined into 12.
  EXPECT_EQ(root->first("a")->text, "12");
  EXPECT_EQ(root->first("c")->text, "<raw> t ");
  // The raw text keeps its trailing space, while firstText trims it.
  EXPECT_EQ(root->firstText("c"), "<raw> t");
  ASSERT_TRUE(root->first("ns:x"));
  EXPECT_EQ(root->first("ns:x")->text, "v");
}

TEST(XMLNode, RefusesWhatIsNotOneWellFormedDocument) {
  // In order: empty input, an unclosed root, text without an element, mismatched tags, and a
  // declaration with no root.
  for (const char* body : {"", "<root><a>1</a>", "just text", "<a></b>", "<?xml version=\"1.0\"?>"})
    EXPECT_FALSE(XMLNode::parse(body)) << body;
}

}  // namespace
}  // namespace quarro::app
