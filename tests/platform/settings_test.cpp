// settings_test.cpp: which GONDAMIR_ names the programs refuse, and the
// nearest known name they offer.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row passes a whole environment to unknownSettingLine and compares the complete answer, so
// the rows also fix which name is reported and how ties are settled. GONDAMIR_DRIVE_CC is one
// deletion from GONDAMIR_DRIVE_C, but GONDAMIR_DRIVE_1 is one substitution from every drive
// letter's name, and the tie goes to A.
TEST(Settings, AnUnknownGondamirNameIsRefusedWithTheNearestKnownOne) {
  struct Row {
    // Entries are NAME=value; one without "=" counts as a name alone, and one that starts with "="
    // is passed over.
    std::vector<std::string> environment;
    // True follows Windows names, false POSIX ones. It decides only whether a name is known: with
    // false, gondamir_drive_c is refused, yet the nearest name is still found across case.
    bool ignoreCase;
    // The bare message; the programs put their own name before it and a line end after it.
    const char* line;  // "" for none
    const char* why;
  } rows[] = {
      {{"GONDAMIR_DRIVE_C=/srv/dos", "PATH=/bin"}, false, "", "a known name"},
      {{"HOME=/root", "GONDAMIRX=1", "XGONDAMIR_DRIVE_C=1"}, false, "", "other names are not ours"},
      {{"GONDAMIR_DRIVE_C="}, false, "", "an empty value of a known name"},
      {{"GONDAMIR_DRIVES_C=/x"}, false, "GONDAMIR_DRIVES_C: no such setting; did you mean GONDAMIR_DRIVE_C?",
       "one letter too many"},
      {{"GONDAMIR_DRIVE_C =/x"}, true,
       "\"GONDAMIR_DRIVE_C \": no such setting (a blank in its name); did you mean GONDAMIR_DRIVE_C?",
       "cmd keeps the blank before \"=\" in the name"},
      {{" GONDAMIR_DRIVE_D\t=/x"}, true,
       "\" GONDAMIR_DRIVE_D\t\": no such setting (a blank in its name); did you mean GONDAMIR_DRIVE_D?",
       "blanks and tabs on both sides"},
      {{"gondamir_drive_c=/x"}, false, "gondamir_drive_c: no such setting; did you mean GONDAMIR_DRIVE_C?",
       "POSIX names keep their case: the run would not read it"},
      {{"gondamir_drive_c=D:\\DOSBOX\\C"}, true, "", "Windows names ignore case"},
      {{"GONDAMIR_DRIVE_CC=/x"}, false, "GONDAMIR_DRIVE_CC: no such setting; did you mean GONDAMIR_DRIVE_C?",
       "two letters"},
      {{"GONDAMIR_DRIVE_1=/x"}, false, "GONDAMIR_DRIVE_1: no such setting; did you mean GONDAMIR_DRIVE_A?",
       "a digit; the first of the equally near names"},
      {{"GONDAMIR_HOMEDIRR=C:\\BBS"}, false, "GONDAMIR_HOMEDIRR: no such setting; did you mean GONDAMIR_HOMEDIR?",
       "a board file's name"},
      {{"GONDAMIR_=1"}, false, "GONDAMIR_: no such setting; did you mean GONDAMIR_DRIVE_A?",
       "the prefix alone: the first of the equally near names"},
      {{"Gondamir_Run_Foldr=/x"}, true, "Gondamir_Run_Foldr: no such setting; did you mean GONDAMIR_RUN_FOLDER?",
       "the nearest name is found ignoring case"},
      {{"=C:=C:\\BBS", "GONDAMIR_DRIVE_C=/x"}, true, "", "Windows' entries of a drive's folder"},
      {{"GONDAMIR_DRIVE_C=/x", "GONDAMIR_DRVE_D=/y", "GONDAMIR_X=1"}, false,
       "GONDAMIR_DRVE_D: no such setting; did you mean GONDAMIR_DRIVE_D?", "the first unknown name"},
      {{"GONDAMIR_DRIVE_D"}, false, "", "a known name without a value"},
  };
  // The checks are EXPECTs, so one failing row does not hide those after it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(row.line, platform::unknownSettingLine(row.environment, row.ignoreCase));
  }
}

// A build that reads more names (a test build's seams) makes them known.
TEST(Settings, ANameAddedIsKnown) {
  std::vector<std::string> environment = {"GONDAMIR_SETTINGS_TEST_ADDED=1"};
  // Shows the name is unknown at first; otherwise the empty answer below would prove nothing.
  EXPECT_NE("", platform::unknownSettingLine(environment, false));
  platform::addKnownSetting("GONDAMIR_SETTINGS_TEST_ADDED");
  EXPECT_EQ("", platform::unknownSettingLine(environment, false));
}

}  // namespace
