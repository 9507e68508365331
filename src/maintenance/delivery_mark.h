// delivery_mark.h: MESSAGES.DLV, the mark that the delivery of messages.bat
// leaves beside it, so that the next night and the undo can tell whether the
// batch's notices went out.
//
// gondamir-command writes it after it has run messages.bat to its end
// (whichever lines failed), in the folder of the batch, in place of any older
// one: made whole under MESSAGES.DL$ and then given its name. Its text, four
// lines each ended by CR LF:
//   delivered 2027-01-04 06:00:01     local date and time the delivery ended
//   batch 1234 <SHA-256, 64 hex>       the batch's length and digest
//   lines 12                           lines of the batch that were run
//   failed 0                           of those, lines that did not run
// A mark whose batch line does not name messages.bat as it is now is of an
// older batch; a mark cut short or of another form counts as none. Nothing
// here raises: a mark that cannot be read or written is simply not there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "maintenance/backup_files.h"
#include "platform/clock.h"
#include "platform/host_files.h"

namespace maintenance {

// The mark's name beside messages.bat, and the name it is made under.
inline constexpr const char* kDeliveryMarkName = "messages.dlv";
inline constexpr const char* kDeliveryMarkNewName = "messages.dl$";

// A batch file as it is: its length, its SHA-256 and its lines (line ends,
// and a last line without one).
struct BatchBytes {
  std::uint64_t length = 0;
  std::string sha256;
  std::int64_t lines = 0;
};

struct DeliveryMark {
  std::string when;  // "2027-01-04 06:00:01"
  BatchBytes batch;  // its lines are the lines run
  std::int64_t failed = 0;
};

std::string deliveryMarkText(const DeliveryMark& mark);
// False when `text` is no whole mark.
bool parseDeliveryMark(std::string_view text, DeliveryMark& mark);

// "2027-01-04 06:00:01"
std::string markTime(const platform::LocalTime& time);

// The batch file `fullName` measured; false when it cannot be read.
bool measureBatch(platform::HostFiles& files, const std::string& fullName, BatchBytes& bytes);

// The mark at `fullName` (a plain file, as the caller has seen), when it
// holds a whole mark.
bool readDeliveryMark(platform::HostFiles& files, const std::string& fullName, DeliveryMark& mark);

// Writes `mark` as `fullName`, made whole under `newFullName` first; false
// (leaving no file under the new name) when it cannot.
bool writeDeliveryMark(platform::HostFiles& files, const std::string& newFullName, const std::string& fullName,
                       const DeliveryMark& mark);

// True when `mark` is of the batch `batch`, as measured now.
bool markIsOf(const DeliveryMark& mark, const BatchBytes& batch);

// For the night and the undo, read through `files` and stopping as they
// stop: the batch `batchName` and the mark `markName` beside it, both DOS
// names. `batch` false when there is no batch (no plain file by its name);
// `mark` false when there is no whole mark of it as it is now.
struct BatchDelivery {
  bool batch = false;
  BatchBytes bytes;
  bool mark = false;
  DeliveryMark delivery;
  // The lines whose notices did not go out: all of them without the
  // batch's mark, the ones that failed at its delivery with it.
  std::int64_t undelivered() const { return !batch ? 0 : mark ? delivery.failed : bytes.lines; }
};
BatchDelivery lookAtDelivery(BackupFiles& files, const std::string& batchName, const std::string& markName);

// The notices a batch of `lines` lines carries: two lines each.
inline std::int64_t noticesIn(std::int64_t lines) { return (lines + 1) / 2; }

// "the messages.bat erased tonight was never delivered: 8 notices lost (16
// lines); deliver it each morning (gondamir-command messages.bat)"
std::string undeliveredErasedLine(std::int64_t lines);

}  // namespace maintenance
