// user_files.cpp: user files built from descriptions.
#include "support/user_files.h"

#include <gtest/gtest.h>

#include "tools/user_listing.h"

namespace testing_support {

std::string users(const std::string& description) {
  tools::BuildResult built = tools::buildUserFile(description);
  EXPECT_TRUE(built.succeeded) << built.lineNumber << ": " << built.message;
  return built.fileBytes;
}

}  // namespace testing_support
