// config_check.h: what a sysop most likely did not mean in levels.cfg,
// subscrip.cfg and the user file, found by reading them as the run reads
// them, without changing or creating anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/day_number.h"
#include "maintenance/user_record.h"
#include "services/file_service.h"

namespace platform {
struct Clock;
}

namespace services {
class ReportPrinter;
}  // namespace services

namespace maintenance {

// One finding, as one line of text such as
//   subscrip.cfg line 3: "12,03/31/96,40,20": user 12 is not in the user file ...
// A note is about something that reads as meant here but that a file's
// author may not know of; it does not count as a warning.
struct ConfigFinding {
  std::string text;
  bool isNote = false;
};

// Reads levels.cfg and subscrip.cfg from the current directory and the user
// file `baseDir`work\users.dat (read-only: a missing one is not created and
// reads as empty; no lock is taken, and one a run holds stops as the run
// would, unless `look` leaves that to the caller's own run), with `today` as
// the run's day, and
// returns the findings in file order: lines that read as another number of
// items than they show, blanks or lines after the last line end, dates that
// name no real day or lie far away, levels outside 0..32767 or not whole,
// subscriptions naming no user or a skipped one, subscriptions of one user
// that undo each other every night, rules whose two levels are equal, rule
// chains that move a user several steps in one night, names holding control
// codes, and notes on LF-only line ends, byte-order marks and unpadded dates.
// What would stop the run while it reads the tables ("Overflow",
// "Input past end of file", ...) is a finding here, not a stop. A file that
// cannot be opened or read stops as the run would ("File not found",
// "Path not found", "Permission denied", ...).
std::vector<ConfigFinding> checkConfiguration(
    const std::string& baseDir, DayNumber today, services::FileService& files,
    services::FileService::HoldLook look = services::FileService::HoldLook::tried);

// The check made along with a night, on the night's own reading of the user
// file: both tables are read and checked first (stopping as
// checkConfiguration stops), then each record is seen as the night reads
// it, before anything of it changes; its warnings are those
// checkConfiguration finds on the same files.
class NightCheck {
 public:
  NightCheck(const std::string& baseDir, DayNumber today, services::FileService& files);
  ~NightCheck();
  NightCheck(const NightCheck&) = delete;
  NightCheck& operator=(const NightCheck&) = delete;

  // The user file as the night opened it: whether it was there, and its
  // length.
  void startUsers(bool existed, std::int64_t lengthInBytes);
  // Record `number`, as read; records come in order from 1.
  void seeRecord(std::int32_t number, const UserRecord& record);
  std::int32_t recordsSeen() const;
  // The warnings on the tables and the records seen. With `allRecords`
  // false (a night that stopped) nothing is said of the records not seen,
  // nor of subscriptions naming them.
  int warnings(bool allRecords);

  struct State;  // what the check gathers (config_check.cpp)

 private:
  std::unique_ptr<State> state_;
};

// How many of the findings are warnings (not notes).
int warningCount(const std::vector<ConfigFinding>& findings);

// Prints each finding as one line of the report.
void printFindings(const std::vector<ConfigFinding>& findings, services::ReportPrinter& printer);

// The check on its own: the home directory from the command tail and today
// from `clock`, taken as the run takes them; the findings printed. Returns
// the exit status: 0 when there is no warning (notes alone leave it 0), 1
// otherwise. Stops as checkConfiguration does.
int runConfigurationCheck(const std::string& tail, platform::Clock& clock, services::ReportPrinter& printer,
                          services::FileService& files);

}  // namespace maintenance
