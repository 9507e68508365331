// fatal.cpp: the stop, its context and its lines.
#include "services/fatal.h"

#include <string>

namespace services {
namespace {

// Each part is judged on its own: an empty string or a 0 counts as missing, and what is already
// there is not overwritten.
void fillMissing(StopContext& context, const StopContext& given) {
  if (context.doing.empty()) context.doing = given.doing;
  if (context.dosName.empty()) context.dosName = given.dosName;
  if (context.hostPath.empty()) context.hostPath = given.hostPath;
  if (context.line == 0) context.line = given.line;
  if (context.item == 0) context.item = given.item;
  if (context.reason.empty()) context.reason = given.reason;
}

}  // namespace

// The place is turned into its address here, so the report needs no table later.
void raiseFatal(ErrorNumber n, StopPlace place, const StopContext& context) {
  throw FatalStop{n, addressOf(place), context};
}

// Only an empty doing opens the stop to additions. A stop that has one stays as it is, even where
// its other parts are empty.
void addStopContext(FatalStop& stop, const StopContext& context) {
  if (stop.context.doing.empty()) fillMissing(stop.context, context);
}

// File not found, for example, exits with 53.
int exitStatusOf(const FatalStop& stop) { return static_cast<int>(stop.number); }

// The error's own text in lower case, as the reason of a stop that has no
// word from the host ("input past end of file").
std::string lowerText(const char* text) {
  // Only the letters A to Z change, whatever the locale.
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The part before the last colon is gathered first, so that its colon appears only when something
// is known. Doing "opening" with the name C:\A.DAT, error 53 and no reason gives "gondamir:
// opening C:\A.DAT: file not found".
std::string diagnosticLine(const FatalStop& stop) {
  const StopContext& context = stop.context;
  std::string line = std::string(kProgramName) + ": ";
  std::string where = context.doing;
  if (!context.dosName.empty()) where += (where.empty() ? "" : " ") + context.dosName;
  if (!context.hostPath.empty()) where += " (" + context.hostPath + ")";
  if (context.line > 0) where += ", line " + std::to_string(context.line);
  if (context.item > 0) where += ", item " + std::to_string(context.item);
  if (!where.empty()) line += where + ": ";
  line += context.reason.empty() ? lowerText(errorText(static_cast<unsigned>(stop.number))) : context.reason;
  return line;
}

// Only the number and the location are used here; the context belongs to the diagnostic line.
std::string reportLine(const FatalStop& stop) {
  return std::string(errorText(static_cast<unsigned>(stop.number))) + " in module " + kModuleName + " at address " +
         stop.location.text();
}

}  // namespace services
