// test_tools_test.cpp: every outside tool the tests use is here, one case
// per tool, so that a missing one shows by name (and its package) even where
// the tests that need it are compiled out.
#include "support/test_tools.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TestTool;

class TestToolsTest : public ::testing::TestWithParam<TestTool> {};

TEST_P(TestToolsTest, IsHere) {
  GONDAMIR_NEED_TOOL(GetParam());
  EXPECT_TRUE(testing_support::haveTool(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Tools, TestToolsTest,
                         ::testing::Values(TestTool::faketime, TestTool::setpriv, TestTool::chattr, TestTool::strace,
                                           TestTool::libvterm),
                         [](const ::testing::TestParamInfo<TestTool>& tool) {
                           return std::string(testing_support::toolName(tool.param));
                         });

}  // namespace
