// generate_board.cpp: a large board for the benchmark, laid out as the run
// finds one: ROOT/board/work/users.dat, ROOT/board/display/ and
// ROOT/maint/{levels.cfg,subscrip.cfg}.
//
// Usage: generate_board ROOT [--records N] [--subscriptions N]
//                            [--naming spread|few|absent] [--changed PERCENT]
//
// The board is meant for a run on 1996-03-15 (the warning day is then
// 1996-04-14). By default every user is changed at least once:
// - 50 ratio rules; rule i raises level 10i to 10i+5 for a ratio of at most
//   i and lowers 10i+5 back to 10i above it. Every tenth rule raises to
//   10(i+1) instead, the lower level of the next rule, so its users climb
//   twice in one run.
// - Odd users stand at the lower level of their rule with a ratio within its
//   limit (raised), even users at the upper level with a ratio above it
//   (lowered).
// - Subscriptions, in thirds: run out (expired level 7), paid up to the end
//   of the year (paid level 77), running out in exactly 30 days (paid level
//   88 and a warning). No rule ever leaves a level of 7, 77 or 88, so each
//   entry is a change too.
// --naming says which records the entries name: `spread` (default) one user
// each, every 32nd; `few` only users 1 to 3, round and round; `absent`
// record numbers beyond the file (from 40000 on), which no record matches.
// --changed PERCENT (default 100) keeps the ratio rules to that share of
// the users, spread over the file (user u when (37 u) mod 100 < PERCENT);
// the others stand at level 1, which no rule names, like a typical night's
// board where most users keep their level. The subscriptions change whom
// they name as before.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int kRecordLength = 163;
constexpr int kRuleCount = 50;

void put16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

int lowerLevel(int rule) { return 10 * rule; }
int upperLevel(int rule) { return rule % 10 == 0 ? 10 * (rule + 1) : 10 * rule + 5; }
int ratioLimit(int rule) { return rule; }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "generate_board: %s\n", what.c_str());
  std::exit(1);
}

void makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) fail("cannot make " + path);
}

FILE* create(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail("cannot create " + path);
  return file;
}

void finish(FILE* file, const std::string& path) {
  if (std::fclose(file) != 0) fail("cannot write " + path);
}

// A small deterministic generator, so that every run gets the same board.
std::uint32_t nextRandom(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Whether the ratio rules are meant to change `user`.
bool ruleChanges(int user, int percent) { return static_cast<int>((37LL * user) % 100) < percent; }

void writeUsers(const std::string& path, int records, int percent) {
  FILE* file = create(path);
  std::uint32_t state = 12345;
  unsigned char record[kRecordLength];
  for (int user = 1; user <= records; ++user) {
    std::memset(record, 0, sizeof record);
    // The bytes the run never looks at carry a pattern, so that a record
    // written back carelessly would show.
    for (int i = 31; i < kRecordLength; ++i) record[i] = static_cast<unsigned char>((user + i) & 0xFF);
    char name[32];
    std::snprintf(name, sizeof name, "BENCH USER %05d", user);
    std::memcpy(record, name, std::strlen(name) + 1);
    int rule = (user - 1) % kRuleCount + 1;
    bool raised = user % 2 == 1;
    int ratio = raised ? static_cast<int>(nextRandom(state) % (ratioLimit(rule) + 1))
                       : ratioLimit(rule) + 1 + static_cast<int>(nextRandom(state) % 10);
    // The ratio is (numerator + 1) / (denominator + 1); an exact quotient
    // keeps it clear of any rounding.
    int divisor = 1 + static_cast<int>(nextRandom(state) % 50);
    int level = raised ? lowerLevel(rule) : upperLevel(rule);
    if (!ruleChanges(user, percent)) level = 1;
    put16(record + 133, static_cast<std::uint16_t>(level));
    put16(record + 147, 0);
    put16(record + 149, 0);
    put32(record + 155, static_cast<std::uint32_t>(divisor - 1));
    put32(record + 159, static_cast<std::uint32_t>(ratio * divisor - 1));
    if (std::fwrite(record, 1, sizeof record, file) != sizeof record) fail("cannot write " + path);
  }
  finish(file, path);
}

void writeRules(const std::string& path) {
  FILE* file = create(path);
  for (int rule = 1; rule <= kRuleCount; ++rule) {
    std::fprintf(file, "%d,%d,%d\r\n", lowerLevel(rule), upperLevel(rule), ratioLimit(rule));
  }
  finish(file, path);
}

void writeSubscriptions(const std::string& path, int entries, const std::string& naming, int records) {
  FILE* file = create(path);
  for (int entry = 0; entry < entries; ++entry) {
    int user;
    if (naming == "few") {
      user = entry % 3 + 1;
    } else if (naming == "absent") {
      user = 40000 + entry;
    } else {
      user = records > 0 ? (entry * 32) % records + 1 : 1;
    }
    switch (entry % 3) {
      case 0:
        std::fprintf(file, "%d,01/31/96,60,7\r\n", user);
        break;
      case 1:
        std::fprintf(file, "%d,12/31/96,77,7\r\n", user);
        break;
      default:
        std::fprintf(file, "%d,04/14/96,88,7\r\n", user);
        break;
    }
  }
  finish(file, path);
}

int numberArgument(const char* text, const char* option, long most = 1000000) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0 || value > most) {
    fail(std::string("bad number for ") + option + ": " + text);
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  // An option in ROOT's place (--help) would become a folder of that name.
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr,
                 "usage: generate_board ROOT [--records N] [--subscriptions N] [--naming spread|few|absent]"
                 " [--changed PERCENT]\n");
    return 2;
  }
  std::string root = argv[1];
  int records = 32767;
  int subscriptions = 999;
  std::string naming = "spread";
  int percent = 100;
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) fail(std::string("no value for ") + argv[i]);
    if (std::strcmp(argv[i], "--records") == 0) {
      records = numberArgument(argv[i + 1], argv[i]);
    } else if (std::strcmp(argv[i], "--subscriptions") == 0) {
      subscriptions = numberArgument(argv[i + 1], argv[i]);
    } else if (std::strcmp(argv[i], "--changed") == 0) {
      percent = numberArgument(argv[i + 1], argv[i], 100);
    } else if (std::strcmp(argv[i], "--naming") == 0) {
      naming = argv[i + 1];
      if (naming != "spread" && naming != "few" && naming != "absent") fail("bad naming: " + naming);
    } else {
      fail(std::string("unknown option ") + argv[i]);
    }
  }
  makeFolder(root);
  makeFolder(root + "/board");
  makeFolder(root + "/board/work");
  makeFolder(root + "/board/display");
  makeFolder(root + "/maint");
  writeUsers(root + "/board/work/users.dat", records, percent);
  writeRules(root + "/maint/levels.cfg");
  writeSubscriptions(root + "/maint/subscrip.cfg", subscriptions, naming, records);
  return 0;
}
