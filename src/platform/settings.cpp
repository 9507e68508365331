// settings.cpp: the known GONDAMIR_ names and the nearest of them to a name
// that is not one.
#include "platform/settings.h"

#include <algorithm>
#include <cstddef>

#include "platform/dos_view.h"

namespace platform {

namespace {

constexpr const char* kPrefix = "GONDAMIR_";

std::vector<std::string> makeKnownSettings() {
  std::vector<std::string> names;
  for (char letter = 'A'; letter <= 'Z'; ++letter) names.push_back(std::string("GONDAMIR_DRIVE_") + letter);
  // The night's board file, exported to the program by the scripts that
  // read it.
  names.insert(names.end(), {"GONDAMIR_RUN_FOLDER", "GONDAMIR_HOMEDIR", "GONDAMIR_OPTIONS", "GONDAMIR_DELIVER",
                              "GONDAMIR_NEW_BOARD", "GONDAMIR_NIGHT_USER"});
  // The example board's demo.
  names.push_back("GONDAMIR_DEMO_KEEP");
  return names;
}

std::vector<std::string>& settings() {
  static std::vector<std::string> names = makeKnownSettings();
  return names;
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperAscii(std::string text) {
  for (char& c : text) c = upperAscii(c);
  return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text) {
  std::size_t first = 0;
  while (first < text.size() && isBlank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && isBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The number of one-character insertions, deletions and changes that make
// `a` into `b`.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known name nearest to `name` (ignoring case); the first of equally
// near ones.
const std::string& nearestSetting(const std::string& name) {
  const std::vector<std::string>& names = knownSettings();
  std::string wanted = upperAscii(name);
  std::size_t best = 0;
  std::size_t bestDistance = static_cast<std::size_t>(-1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t distance = editDistance(wanted, names[i]);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return names[best];
}

bool isKnown(const std::string& name, bool ignoreCase) {
  for (const std::string& known : knownSettings()) {
    if (ignoreCase ? equalIgnoringAsciiCase(name, known) : name == known) return true;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& knownSettings() { return settings(); }

void addKnownSetting(const std::string& name) {
  if (std::find(settings().begin(), settings().end(), name) == settings().end()) settings().push_back(name);
}

std::string unknownSettingLine(const std::vector<std::string>& environment, bool ignoreCase) {
  const std::string prefix = kPrefix;
  for (const std::string& entry : environment) {
    // Windows keeps entries such as "=C:=C:\BBS" whose name starts after
    // the first "=".
    std::size_t equals = entry.find('=', 1);
    std::string name = entry.substr(0, equals);
    std::string bare = trimmed(name);
    if (bare.size() < prefix.size() || upperAscii(bare.substr(0, prefix.size())) != prefix) continue;
    if (isKnown(name, ignoreCase)) continue;
    bool blanks = bare != name;
    return (blanks ? "\"" + name + "\"" : name) + ": no such setting" + (blanks ? " (a blank in its name)" : "") +
           "; did you mean " + nearestSetting(bare) + "?";
  }
  return std::string();
}

}  // namespace platform
