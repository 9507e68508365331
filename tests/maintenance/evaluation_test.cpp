// evaluation_test.cpp: one user's record against the ratio rules and the
// subscriptions: the report lines, the notices and what is written back.
#include "maintenance/evaluation.h"

#include <gtest/gtest.h>

#include "maintenance/user_file.h"
#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_service.h"
#include "services/report_printer.h"
#include "support/expect_fatal.h"
#include "support/memory_host_files.h"
#include "support/scripted_console.h"

namespace {

using maintenance::LevelRule;
using maintenance::NoticeLists;
using maintenance::SubscriptionEntry;
using maintenance::UserRecord;
using testing_support::expectFatal;

const std::string kUsers = "C:\\BBS\\WORK\\USERS.DAT";
const double kToday = maintenance::dayNumber("03/15/96");

UserRecord user(const std::string& name, std::int16_t level, std::int32_t numerator = 0,
                std::int32_t denominator = 0) {
  UserRecord record;
  std::copy(name.begin(), name.end(), record.bytes.begin());
  record.setUserLevel(level);
  record.setNumeratorCount(numerator);
  record.setDenominatorCount(denominator);
  return record;
}

std::string bytesOf(const std::vector<UserRecord>& records) {
  std::string bytes;
  for (const UserRecord& record : records) bytes.append(record.bytes.begin(), record.bytes.end());
  return bytes;
}

// A report line as the stream form writes it, built from its columns.
std::string line(const std::string& name, const std::string& number, char reason, const std::string& oldLevel,
                 char arrow, const std::string& newLevel) {
  std::string text = name;
  text.append(31 - name.size(), ' ');
  return text + number + "     " + reason + "   " + oldLevel + "  " + arrow + newLevel + "\r\n";
}

class EvaluationTest : public ::testing::Test {
 protected:
  EvaluationTest() { host.addDirectory("C:\\BBS\\WORK"); }

  // Evaluates every record of `records` with the tables; the report, the
  // notices and the file are then in `console`, `notices` and `host`.
  void run(const std::vector<UserRecord>& records) {
    host.addFile(kUsers, bytesOf(records));
    maintenance::openUserFile(files, kUsers);
    maintenance::SubscriptionIndex index(subscriptions);
    maintenance::EvaluationTables tables{rules, index, today, today + 30};
    UserRecord buffer;
    for (std::int32_t r = 1; r <= maintenance::recordCount(files); ++r) {
      maintenance::evaluateUser(r, buffer, tables, notices, printer, files);
    }
    maintenance::closeUserFile(files);
  }

  UserRecord stored(int userNumber) {
    UserRecord record;
    std::string bytes = host.contents(kUsers).substr(static_cast<std::size_t>(userNumber - 1) * 163, 163);
    std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
    return record;
  }

  testing_support::ScriptedConsole console;
  services::FatalHandler fatal{console};
  testing_support::MemoryHostFiles host;
  services::FileService files{host, fatal};
  std::unique_ptr<services::CharacterOutput> output = services::createStreamOutput(console);
  services::ReportPrinter printer{*output};
  std::vector<LevelRule> rules;
  std::vector<SubscriptionEntry> subscriptions;
  NoticeLists notices;
  double today = kToday;
};

TEST_F(EvaluationTest, RaiseGivesTheReportLineOfTheExample) {
  rules = {{10, 20, 5}};
  std::vector<UserRecord> records(12, user("NOBODY", 1));
  records[11] = user(std::string("JOHN SMITH\0", 11), 10, 9, 4);
  run(records);
  EXPECT_EQ(std::string("JOHN SMITH") + std::string(21, ' ') + "  12     R    10   \x18  20\r\n", console.written);
  EXPECT_EQ(std::vector<std::int32_t>{12}, notices.raised);
  EXPECT_EQ(20, stored(12).userLevel());
}

TEST_F(EvaluationTest, SkippedRecordsAreNeitherReportedNorWritten) {
  rules = {{10, 20, 5}};
  UserRecord first = user(std::string("SKIP ONE\0", 9), 10);
  first.setSkipFlag1(1);
  UserRecord second = user(std::string("SKIP TWO\0", 9), 10);
  second.setSkipFlag2(0x8000);
  // A zero divisor would stop the run if the record were evaluated.
  second.setDenominatorCount(-1);
  run({first, second});
  EXPECT_EQ("", console.written);
  EXPECT_EQ(0, host.callCount(testing_support::MemoryHostFiles::Call::write));
}

TEST_F(EvaluationTest, LowerAfterRaiseAndChains) {
  rules = {{10, 20, 5}, {20, 30, 5}, {30, 40, 1}};
  run({user(std::string("CHAIN\0", 6), 10, 2, 0),     // ratio 3: 10 -> 20 -> 30, then 30 stays (3 > 1 only lowers 40)
       user(std::string("DOWN\0", 5), 40, 9, 0)});    // ratio 10: the rules before the last one are passed
  EXPECT_EQ(line("CHAIN", "   1", 'R', " 10 ", '\x18', "  20") + line("CHAIN", "   1", 'R', " 20 ", '\x18', "  30") +
                line("DOWN", "   2", 'R', " 40 ", '\x19', "  30"),
            console.written);
  EXPECT_EQ((std::vector<std::int32_t>{1, 1}), notices.raised);
  EXPECT_EQ((std::vector<std::int32_t>{2}), notices.lowered);
  EXPECT_EQ(30, stored(1).userLevel());
  EXPECT_EQ(30, stored(2).userLevel());
}

TEST_F(EvaluationTest, LowerComesAfterTheRaiseOnTheLevelItLeft) {
  // Ratio 10: the first rule lowers 20 to 10; the second then finds 10 at
  // its upper level and lowers again; the third raises 5 only within limit.
  rules = {{10, 20, 5}, {5, 10, 5}, {5, 7, 20}};
  run({user(std::string("STEPS\0", 6), 20, 9, 0)});
  EXPECT_EQ(line("STEPS", "   1", 'R', " 20 ", '\x19', "  10") + line("STEPS", "   1", 'R', " 10 ", '\x19', "   5") +
                line("STEPS", "   1", 'R', " 5 ", '\x18', "   7"),
            console.written);
  EXPECT_EQ(7, stored(1).userLevel());
}

// A record raised by a rule and lowered back by its expired subscription
// is still written back, with the bytes it had, as any changed record is
// (so a user file that can only be read stops the night there too).
TEST_F(EvaluationTest, ARecordRaisedAndLoweredBackIsStillWrittenBack) {
  rules = {{10, 20, 5}};
  subscriptions = {{"1", "01/01/90", "5", "10"}};
  run({user(std::string("BOUNCE\0", 7), 10, 9, 4)});
  EXPECT_NE(std::string::npos, console.written.find("BOUNCE")) << console.written;
  EXPECT_EQ(10, stored(1).userLevel());
  EXPECT_EQ(1, host.callCount(testing_support::MemoryHostFiles::Call::write));
}

TEST_F(EvaluationTest, RuleWithEqualLevelsStillReportsARaise) {
  rules = {{15, 15, 5}};
  run({user(std::string("SAME\0", 5), 15)});
  EXPECT_EQ(line("SAME", "   1", 'R', " 15 ", '\x18', "  15"), console.written);
  EXPECT_EQ(std::vector<std::int32_t>{1}, notices.raised);
}

// The ratio is (numerator + 1) / (denominator + 1) rounded, halves to even,
// from the low 16 bits of each sum: a user is raised exactly when the
// limit is at least the ratio.
TEST_F(EvaluationTest, RatioDecidesTheRaise) {
  struct Row {
    std::int32_t numerator, denominator;
    std::int32_t ratio;
    const char* why;
  } rows[] = {
      {4, 1, 2, "5/2 gives 2"},
      {6, 1, 4, "7/2 gives 4"},
      {0, 2, 0, "1/3 gives 0"},
      {32766, 0, 32767, "32767/1"},
      {-6, 1, -2, "-5/2 gives -2"},
      {32767, 0, -32768, "a counter of 32767 gives a = -32768"},
      {65536 + 4, 1, 2, "only the low 16 bits count"},
      {-32769, -2, 32768, "-32768 / -1 is 32768, above every limit"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // The limit equal to the ratio raises; one below it does not.
    struct Try {
      std::int32_t limit;
      bool raised;
    } tries[] = {{row.ratio, true}, {row.ratio - 1, false}};
    for (const Try& attempt : tries) {
      if (attempt.limit < -32768 || attempt.limit > 32767) continue;
      testing_support::ScriptedConsole rowConsole;
      auto rowOutput = services::createStreamOutput(rowConsole);
      services::ReportPrinter rowPrinter(*rowOutput);
      testing_support::MemoryHostFiles rowHost;
      rowHost.addFile(kUsers, bytesOf({user(std::string("R\0", 2), 1, row.numerator, row.denominator)}));
      services::FileService rowFiles(rowHost, fatal);
      std::vector<LevelRule> rowRules = {{1, 2, static_cast<std::int16_t>(attempt.limit)}};
      std::vector<SubscriptionEntry> none;
      maintenance::SubscriptionIndex index(none);
      NoticeLists rowNotices;
      maintenance::openUserFile(rowFiles, kUsers);
      UserRecord buffer;
      maintenance::evaluateUser(1, buffer, {rowRules, index, kToday, kToday + 30}, rowNotices, rowPrinter,
                                rowFiles);
      EXPECT_EQ(attempt.raised, rowNotices.raised.size() == 1) << "limit " << attempt.limit;
    }
  }
}

TEST_F(EvaluationTest, ZeroDivisorStops) {
  struct Row {
    std::int32_t numerator, denominator;
    int error;
  } rows[] = {{5, -1, 11}, {5, 65535, 11}, {-1, -1, 6}, {65535, 65535, 6}};
  for (const Row& row : rows) {
    testing_support::MemoryHostFiles rowHost;
    rowHost.addFile(kUsers, bytesOf({user(std::string("A\0", 2), 10, 9, 4),
                                     user(std::string("B\0", 2), 1, row.numerator, row.denominator)}));
    services::FileService rowFiles(rowHost, fatal);
    std::vector<LevelRule> rowRules = {{10, 20, 5}};
    std::vector<SubscriptionEntry> none;
    maintenance::SubscriptionIndex index(none);
    NoticeLists rowNotices;
    maintenance::openUserFile(rowFiles, kUsers);
    UserRecord buffer;
    maintenance::EvaluationTables tables{rowRules, index, kToday, kToday + 30};
    maintenance::evaluateUser(1, buffer, tables, rowNotices, printer, rowFiles);
    expectFatal(row.error, [&] { maintenance::evaluateUser(2, buffer, tables, rowNotices, printer, rowFiles); });
    // The record written back before the stop stays changed.
    EXPECT_EQ(20, static_cast<std::int16_t>(static_cast<unsigned char>(rowHost.contents(kUsers)[133])));
  }
}

TEST_F(EvaluationTest, SubscriptionLevelsRoundForTheReportAndForTheRecordApart) {
  subscriptions = {{"1", "03/01/96", "0", "25.5"}, {"2", "03/01/96", "0", "24.5"}};
  run({user(std::string("HALF UP\0", 8), 25), user(std::string("HALF EVEN\0", 10), 25)});
  EXPECT_EQ(line("HALF UP", "   1", 'S', " 25 ", '\x19', "  26") +
                line("HALF EVEN", "   2", 'S', " 25 ", '\x19', "  25"),
            console.written);
  EXPECT_EQ(26, stored(1).userLevel());
  EXPECT_EQ(24, stored(2).userLevel());
  EXPECT_EQ((std::vector<std::int32_t>{1, 2}), notices.expired);
}

TEST_F(EvaluationTest, PaidExpiredAndExpiring) {
  subscriptions = {
      {"1", "03/15/96", "40", "20"},  // expires today: expired level
      {"2", "03/16/96", "40", "20"},  // runs on: paid level
      {"3", "04/14/96", "40", "20"},  // 30 days ahead: paid and expiring
      {"4", "04/14/96", "40", "20"},  // 30 days ahead, already at the paid level: expiring only
      {"5", "01/01/96", "40", "30"},  // expired, already at the expired level: nothing
      {"9", "03/16/96", "40", "20"},  // names no record
  };
  run({user(std::string("U1\0", 3), 40), user(std::string("U2\0", 3), 20), user(std::string("U3\0", 3), 20),
       user(std::string("U4\0", 3), 40), user(std::string("U5\0", 3), 30)});
  EXPECT_EQ(line("U1", "   1", 'S', " 40 ", '\x19', "  20") + line("U2", "   2", 'S', " 20 ", '\x18', "  40") +
                line("U3", "   3", 'S', " 20 ", '\x18', "  40"),
            console.written);
  EXPECT_EQ(std::vector<std::int32_t>{1}, notices.expired);
  EXPECT_EQ((std::vector<std::int32_t>{2, 3}), notices.paid);
  EXPECT_EQ((std::vector<std::int32_t>{3, 4}), notices.expiring);
  EXPECT_EQ(40, stored(3).userLevel());
  EXPECT_EQ(host.contents(kUsers).substr(3 * 163, 163), bytesOf({user(std::string("U4\0", 3), 40)}));
}

// The arrow of an S line says paid (up) or expired (down), not which way the
// level moves.
TEST_F(EvaluationTest, SubscriptionArrowSaysPaidOrExpiredWhateverTheLevels) {
  subscriptions = {
      {"1", "12/31/96", "80", "10"},  // running, paid level below the user's: 95 up 80
      {"2", "03/01/96", "80", "20"},  // run out, expired level above the user's: 10 down 20
  };
  run({user(std::string("HIGH\0", 5), 95), user(std::string("LOW\0", 4), 10)});
  EXPECT_EQ(line("HIGH", "   1", 'S', " 95 ", '\x18', "  80") + line("LOW", "   2", 'S', " 10 ", '\x19', "  20"),
            console.written);
  EXPECT_EQ(std::vector<std::int32_t>{1}, notices.paid);
  EXPECT_EQ(std::vector<std::int32_t>{2}, notices.expired);
}

// The warning comes on the night the subscription is exactly 30 days away,
// and on no other: a night without a run has no later warning.
TEST_F(EvaluationTest, ExpiryWarningOnlyThirtyDaysAhead) {
  struct Row {
    const char* date;
    bool warned;
  } rows[] = {{"04/13/96", false}, {"04/14/96", true}, {"04/15/96", false}, {"03/15/96", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.date);
    testing_support::MemoryHostFiles rowHost;
    rowHost.addFile(kUsers, bytesOf({user(std::string("W\0", 2), 40)}));
    services::FileService rowFiles(rowHost, fatal);
    std::vector<LevelRule> none;
    std::vector<SubscriptionEntry> rowSubscriptions = {{"1", row.date, "40", "40"}};
    maintenance::SubscriptionIndex index(rowSubscriptions);
    NoticeLists rowNotices;
    maintenance::openUserFile(rowFiles, kUsers);
    UserRecord buffer;
    maintenance::evaluateUser(1, buffer, {none, index, kToday, kToday + 30}, rowNotices, printer, rowFiles);
    EXPECT_EQ(row.warned, rowNotices.expiring.size() == 1);
  }
}

// Today's year is its last two digits, read in the 1900s as the dates are:
// on 03/15/26 a subscription dated 12/31/99 is still running, one dated
// 03/15/26 has run out.
TEST_F(EvaluationTest, DatesCompareByTheirTwoDigitYear) {
  today = maintenance::dayNumber("03/15/26");
  subscriptions = {{"1", "12/31/99", "80", "20"}, {"2", "03/15/26", "80", "20"}};
  run({user(std::string("LATE\0", 5), 10), user(std::string("TODAY\0", 6), 10)});
  EXPECT_EQ(line("LATE", "   1", 'S', " 10 ", '\x18', "  80") + line("TODAY", "   2", 'S', " 10 ", '\x19', "  20"),
            console.written);
}

TEST_F(EvaluationTest, SeveralEntriesForOneUserApplyInFileOrder) {
  subscriptions = {{"2", "01/01/96", "0", "5"}, {"1", "12/31/99", "50", "0"}, {"2.0", "12/31/99", "60", "0"},
                   {" 2", "12/31/99", "70", "0"}, {"2x", "01/01/96", "0", "7"}};
  run({user(std::string("ONE\0", 4), 50), user(std::string("TWO\0", 4), 1)});
  EXPECT_EQ(line("TWO", "   2", 'S', " 1 ", '\x19', "   5") + line("TWO", "   2", 'S', " 5 ", '\x18', "  60") +
                line("TWO", "   2", 'S', " 60 ", '\x18', "  70") + line("TWO", "   2", 'S', " 70 ", '\x19', "   7"),
            console.written);
  EXPECT_EQ(7, stored(2).userLevel());
}

TEST_F(EvaluationTest, LevelTextBeyond16BitsStopsAfterItsLine) {
  subscriptions = {{"1", "01/01/96", "0", "40000"}};
  host.addFile(kUsers, bytesOf({user(std::string("BIG\0", 4), 10)}));
  maintenance::openUserFile(files, kUsers);
  maintenance::SubscriptionIndex index(subscriptions);
  UserRecord buffer;
  expectFatal(6, [&] {
    maintenance::evaluateUser(1, buffer, {rules, index, kToday, kToday + 30}, notices, printer, files);
  });
  EXPECT_EQ(line("BIG", "   1", 'S', " 10 ", '\x19', "%40000"), console.written);
  EXPECT_EQ(10, stored(1).userLevel());
}

TEST_F(EvaluationTest, BadUserNumberStopsAtTheFirstEvaluatedRecordAfterItsEarlierEntries) {
  rules = {{10, 20, 5}};
  subscriptions = {{"2", "12/31/99", "30", "0"}, {"5.5%", "12/31/99", "30", "0"}};
  UserRecord skipped = user(std::string("SKIPPED\0", 8), 10);
  skipped.setSkipFlag1(1);
  host.addFile(kUsers, bytesOf({skipped, user(std::string("TWO\0", 4), 10)}));
  maintenance::openUserFile(files, kUsers);
  maintenance::SubscriptionIndex index(subscriptions);
  maintenance::EvaluationTables tables{rules, index, kToday, kToday + 30};
  UserRecord buffer;
  maintenance::evaluateUser(1, buffer, tables, notices, printer, files);
  expectFatal(13, [&] { maintenance::evaluateUser(2, buffer, tables, notices, printer, files); });
  EXPECT_EQ(line("TWO", "   2", 'R', " 10 ", '\x18', "  20") + line("TWO", "   2", 'S', " 20 ", '\x18', "  30"),
            console.written);
}

TEST_F(EvaluationTest, NameWithoutTerminatorIsShownEmpty) {
  rules = {{10, 20, 5}};
  run({user(std::string(31, 'N'), 10)});
  EXPECT_EQ(line("", "   1", 'R', " 10 ", '\x18', "  20"), console.written);
}

}  // namespace
