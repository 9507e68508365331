// user_files.h: user files for the tests, built from the lines that
// gondamir-users lists and builds from.
#pragma once

#include <string>

namespace testing_support {

// The bytes of the user file that `description` describes, one record a line
// (1 name="ANN" level=10 denominator=4 numerator=9); a description that does
// not build fails the calling test.
std::string users(const std::string& description);

}  // namespace testing_support
