// user_diff_test.cpp: gondamir-users diff names exactly the records that two
// user files differ in, each with its fields old and new.
#include "tools/user_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>

#include "tools/user_listing.h"
#include "support/user_files.h"

namespace {

using testing_support::users;
// The old side shared by the table rows and by the UTF-8 check after them. User 2's name holds
// byte 0x94, so the expected output must show it as \x94 in the plain form and as a letter in the
// UTF-8 form. User 3 leaves out its skip flags and counters, which is why its "gone" line lists
// them as 0.
const char* const kBefore =
    "1 name=\"ANN\" level=10 denominator=4 numerator=9\n"
    "2 name=\"J\\x94RG\" level=20 denominator=1 numerator=2\n"
    "3 name=\"CAROL\" level=30\n";

// The whole output is compared as one string, so a missing, extra or reordered line fails the row
// as surely as a wrong value. Within a line, the changed fields follow the record's field order.
TEST(UserDiff, EachDifferingRecordWithItsFieldsOldAndNew) {
  struct Row {
    // A description in the text form that users() turns into file bytes, not the bytes themselves.
    std::string after;
    // The exact expected output. It is empty when the two files are equal.
    std::string lines;
    const char* why;
  } rows[] = {
      {kBefore, "", "the same file"},
      {"1 name=\"ANN\" level=20 denominator=4 numerator=12\n"
       "2 name=\"J\\x94RG\" level=20 denominator=1 numerator=2\n"
       "3 name=\"CAROL\" level=30\n",
       "1 \"ANN\": level 10 -> 20, numerator 9 -> 12\n", "a raise and a counter"},
      {"1 name=\"ANN\" level=10 denominator=4 numerator=9\n"
       "2 name=\"JORG\" level=20 skip1=1 denominator=1 numerator=2\n"
       "3 name=\"CAROL\" level=30 bytes@40=FF\n",
       "2 \"J\\x94RG\": name \"J\\x94RG\" -> \"JORG\", skip1 0 -> 1\n3 \"CAROL\": bytes at 40\n",
       "a new name, a skip flag, and a byte no field holds"},
      {std::string(kBefore) + "4 name=\"DAVE\" level=5\n",
       "4 \"DAVE\": added: level=5 skip1=0 skip2=0 denominator=0 numerator=0\n", "a user added"},
      {"1 name=\"ANN\" level=10 denominator=4 numerator=9\n",
       "2 \"J\\x94RG\": gone: level=20 skip1=0 skip2=0 denominator=1 numerator=2\n"
       "3 \"CAROL\": gone: level=30 skip1=0 skip2=0 denominator=0 numerator=0\n",
       "users gone"},
      {std::string(kBefore) + "tail=0102\n", "the bytes after the last whole record differ: none -> 2 bytes\n",
       "a partial record after the last"},
      {"1 name=\"ANN\" level=10 denominator=4 numerator=9\n"
       "2 name=\"J\\x94RG\" level=20 denominator=1 numerator=2\n"
       "3 name=\"CAROL\" level=30 bytes@140=01020304\n",
       "3 \"CAROL\": bytes at 140-143\n", "a run of bytes between the fields"},
  };
  std::string before = users(kBefore);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(row.lines, tools::diffUserFiles(before, users(row.after)));
  }
  // In a UTF-8 locale the name's PC letters and the arrow are shown as such.
  EXPECT_EQ("2 \"J\xC3\xB6RG\": level 20 \xE2\x86\x92 25\n",
            tools::diffUserFiles(before, users("1 name=\"ANN\" level=10 denominator=4 numerator=9\n"
                                               "2 name=\"J\\x94RG\" level=25 denominator=1 numerator=2\n"
                                               "3 name=\"CAROL\" level=30\n"),
                                 true));
}

// Random files, random records changed at random bytes: the diff names
// exactly the records changed, added or gone, each once, in order.
TEST(UserDiff, NamesExactlyTheRecordsThatDiffer) {
  // The fixed seed gives the same files and edits on every run, so a failing trial can be repeated
  // from its number.
  std::mt19937 random(19);
  for (int trial = 0; trial < 200; ++trial) {
    // The count runs from 0 to 39. Zero tests the empty file, and edits must then be 0 as well,
    // because random() % count would divide by zero.
    int count = static_cast<int>(random() % 40);
    std::string before;
    for (int i = 0; i < count * 163; ++i) before.push_back(static_cast<char>(random() % 256));
    std::string after = before;
    // A set, because two edits may hit one record while the diff names that record once.
    std::set<int> changed;
    int edits = count == 0 ? 0 : static_cast<int>(random() % 5);
    for (int e = 0; e < edits; ++e) {
      int record = static_cast<int>(random() % count);
      // Any of the record's 163 bytes may be hit: record index 2 gives an offset from 326 to 488.
      std::size_t at = static_cast<std::size_t>(record) * 163 + random() % 163;
      // The XOR value lies between 1 and 255, so the edit cannot leave the byte as it was.
      after[at] = static_cast<char>(after[at] ^ (1 + random() % 255));
      changed.insert(record + 1);
    }
    int resized = static_cast<int>(random() % 3) - 1;  // one gone, none, one added
    // An empty file has no record to drop, and size() - 163 would wrap around.
    if (resized < 0 && count > 0) {
      after.resize(after.size() - 163);
      // If the dropped record was also edited, the set still holds its number once, as one "gone"
      // line is expected for it.
      changed.insert(count);
    } else if (resized > 0) {
      after += std::string(163, 'x');
      changed.insert(count + 1);
    }
    std::istringstream lines(tools::diffUserFiles(before, after));
    std::set<int> named;
    std::string line;
    int last = 0;
    while (std::getline(lines, line)) {
      // stoi stops at the blank after the number. A line that starts with anything else makes it
      // throw, which fails the test too.
      int number = std::stoi(line);
      // Strictly greater, since the set below would hide both a repeated number and a wrong order.
      EXPECT_GT(number, last) << line;
      last = number;
      named.insert(number);
    }
    EXPECT_EQ(changed, named) << "trial " << trial;
  }
}

// Both a wrong argument count and a file that cannot be opened give 2, the status diff uses for
// trouble, as 1 means that the files differ. The two calls share the error stream, so the message
// is searched for rather than compared.
TEST(UserDiff, TheExitStatusIsDiffs) {
  std::ostringstream output;
  std::ostringstream errors;
  std::istringstream input;
  EXPECT_EQ(2, tools::runUsersTool({"diff", "only-one"}, input, output, errors));
  EXPECT_EQ(2, tools::runUsersTool({"diff", "/nonexistent/old.dat", "/nonexistent/new.dat"}, input, output, errors));
  EXPECT_NE(std::string::npos, errors.str().find("cannot open /nonexistent/old.dat"));
}

}  // namespace
