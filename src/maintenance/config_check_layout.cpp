// config_check_layout.cpp: the check's reading of a table, as bytes in the
// lines an editor shows and as the items the run reads, and what its layout
// says: entries split across lines otherwise than they look, what follows the
// last entry, and the line ends and marks a DOS program would read otherwise.
#include <algorithm>
#include <map>

#include "maintenance/config_check_parts.h"
#include "services/file_service.h"
#include "services/item_reader.h"

namespace maintenance::config_check {
namespace {

// One channel serves both readings of a table, which works because readRaw closes it before
// readEntries opens it again.
constexpr int kChannel = 1;

// Takes the whole file into memory, cuts it at the first end-of-file mark and splits the rest into
// lines. CR LF, a lone CR and a lone LF each end one line.
RawFile readRaw(services::FileService& files, const std::string& name) {
  std::string bytes;
  files.openForItems(name, kChannel);
  unsigned char block[services::kItemBlockLength];
  for (;;) {
    std::size_t got = files.readBlock(kChannel, block, sizeof block);
    if (got == 0) break;
    bytes.append(reinterpret_cast<const char*>(block), got);
  }
  files.close(kChannel);

  RawFile raw;
  raw.byteOrderMark = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::size_t mark = bytes.find(static_cast<char>(services::kEndOfFileMark));
  if (mark != std::string::npos) {
    // Further marks, line ends and blanks after the mark do not count as text: a file padded with
    // several 1Ah bytes brings no finding, while 1Ah followed by "old" does.
    if (bytes.find_first_not_of(std::string("\x1A\r\n \t", 5), mark) != std::string::npos) {
      raw.textAfterMarkLine = 1;  // set to the right line below
      // Starts at the mark itself and runs to the next line end, or to the end of the file when
      // there is none.
      raw.textAfterMark = bytes.substr(mark, bytes.find_first_of("\r\n", mark) - mark);
    }
    bytes.resize(mark);
  }
  std::string current;
  // True while the current line has bytes but no line end yet. It keeps "a" CR LF at one line,
  // without an empty second one.
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      // An LF that reaches this test is a lone one, as the LF of a CR LF pair is skipped below.
      // The line being ended is not stored yet, hence the + 1.
      if (c == '\n' && raw.firstLoneLfLine == 0) {
        raw.firstLoneLfLine = static_cast<std::int64_t>(raw.lines.size()) + 1;
      }
      raw.lines.push_back(current);
      current.clear();
      open = false;
      // Without this skip every CR LF would count as two line ends and the second as a lone LF.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    current.push_back(c);
    open = true;
  }
  if (open) raw.lines.push_back(current);
  raw.endsWithLineEnd = !open;
  if (raw.textAfterMarkLine != 0) raw.textAfterMarkLine = static_cast<std::int64_t>(raw.lines.size()) + (open ? 0 : 1);
  return raw;
}

// Reads the same file a second time through ItemReader, so that the check groups items as the run
// does, whatever the lines look like.
ReadFile readEntries(services::FileService& files, const std::string& name, std::size_t itemsPerEntry, bool numeric) {
  ReadFile read;
  services::ItemReader reader(files, name, kChannel);
  while (!reader.atEnd()) {
    std::vector<ReadItem> entry;
    for (std::size_t k = 0; k < itemsPerEntry; ++k) {
      // Asked before each item. When blanks are all that is left at the start of an entry, the
      // entry stays empty, which checkCutShort reports differently from one that breaks off
      // midway.
      if (reader.onlyBlanksLeft()) {
        read.cutShort = true;
        break;
      }
      std::string text = numeric ? reader.readNumericItemText() : reader.readTextItem();
      entry.push_back({text, reader.position()});
    }
    // An unfinished entry is stored too: checkCutShort takes it from the back of the list and
    // relies on there being one.
    read.entries.push_back(std::move(entry));
    if (read.cutShort) break;
  }
  reader.close();
  return read;
}

// The notes on what reads as meant here but may surprise the file's author.
void noteHostText(const RawFile& raw, const std::string& file, Findings& findings) {
  if (raw.byteOrderMark) {
    findings.atLine(file, 1, raw.line(1),
                    "the file begins with a byte-order mark (EF BB BF); it is passed over, but a DOS program "
                    "reading this file would take it as text: save it without one",
                    true);
  }
  // Only the first such line was recorded, so a file with LF throughout gets one note rather than
  // one for each line.
  if (raw.firstLoneLfLine != 0) {
    findings.atLine(file, raw.firstLoneLfLine, raw.line(raw.firstLoneLfLine),
                    "lines end in LF alone; they are read as line ends, but a DOS program reading this file "
                    "would run them together: save it with CR LF line ends",
                    true);
  }
}

// Lines holding a number of items that makes no whole entries (unless every
// line holds one item).
void checkItemsPerLine(const Table& table, Findings& findings) {
  const ReadFile& read = table.read;
  const RawFile& raw = table.raw;
  const std::string& file = table.file;
  const std::size_t itemsPerEntry = table.itemsPerEntry;
  const char* entryWord = table.entryWord;
  std::map<std::int64_t, std::vector<const ReadItem*>> byLine;
  for (const auto& entry : read.entries) {
    // Pointers into the table's own entries; they hold because the table is not changed while this
    // map lives.
    for (const ReadItem& item : entry) byLine[item.at.line].push_back(&item);
  }
  // A file with one item on each line is taken as a deliberate layout and is not reported line by
  // line.
  bool onePerLine = !byLine.empty() &&
                    std::all_of(byLine.begin(), byLine.end(), [](const auto& line) { return line.second.size() == 1; });

  if (!onePerLine) {
    for (const auto& [line, items] : byLine) {
      // Several whole entries on one line are accepted: with 3 items to an entry, a line of 6
      // passes and a line of 4 is reported.
      if (items.size() % itemsPerEntry == 0) continue;
      std::string what = "reads as " + plural(static_cast<std::int64_t>(items.size()), "item", "items") + ", but a " +
                         entryWord + " has " + std::to_string(itemsPerEntry);
      const std::string& text = raw.line(line);
      if (items.size() == 1 && items[0]->text.empty() && isBlankText(text)) {
        what += ": an empty line reads as one empty item";
      } else if (items.size() < itemsPerEntry) {
        // A text item holding a blank: two fields without their comma.
        for (const ReadItem* item : items) {
          // With 4 items wanted, "12 03/31/96,40,20" yields 3, and the first holds a blank, so it
          // is quoted as the likely place. Numeric tables get no such hint, and one hint is enough
          // for a line.
          if (!table.numeric && item->text.find(' ') != std::string::npos) {
            what += " (a comma missing in " + quoted(item->text) + "?)";
            break;
          }
        }
      }
      what += ", so the items after it are taken into the wrong " + std::string(entryWord) + "s";
      findings.atLine(file, line, text, what);
    }
  }
}

// What follows the last whole entry when the data ends inside one.
void checkCutShort(const Table& table, Findings& findings) {
  const RawFile& raw = table.raw;
  const std::string& file = table.file;
  const char* entryWord = table.entryWord;
  // Valid only when cutShort is set, which checkLayout tests before calling.
  const std::vector<ReadItem>& last = table.read.entries.back();
  const std::string stops = std::string(", and the run stops with \"Input past end of file\"");
  if (last.empty()) {
    std::int64_t line = static_cast<std::int64_t>(raw.lines.size());
    findings.atLine(file, line, raw.line(line), "only blanks follow the last line end" + stops);
  } else {
    bool blankLines = std::all_of(last.begin(), last.end(), [&](const ReadItem& item) {
      return item.text.empty() && isBlankText(raw.line(item.at.line));
    });
    // The finding is placed where the unfinished entry begins, not at the end of the file, since
    // its items may lie on several lines.
    std::int64_t line = last.front().at.line;
    if (blankLines) {
      findings.atLine(file, line, raw.line(line),
                      (last.size() == 1 ? std::string("an empty line follows")
                                        : std::to_string(last.size()) + " empty lines follow") +
                          " the last " + entryWord + ": it is read as the start of one more" + stops);
    } else {
      findings.atLine(file, line, raw.line(line),
                      std::string("the last ") + entryWord + " is cut short: it has " + std::to_string(last.size()) +
                          " of its " + std::to_string(table.itemsPerEntry) + " items" + stops);
    }
  }
}

}  // namespace

const std::string& RawFile::line(std::int64_t number) const {
  static const std::string none;
  // A number out of range gives a shared empty text instead of reading past the list. checkLayout
  // needs this when the end-of-file mark begins a line of its own, one past the last stored line.
  return number >= 1 && number <= static_cast<std::int64_t>(lines.size()) ? lines[number - 1] : none;
}

// Keeps both views of one file, the lines as an editor shows them and the entries as the run reads
// them; the layout findings come from comparing the two.
Table readTable(services::FileService& files, const char* file, std::size_t itemsPerEntry, const char* entryWord,
                bool numeric) {
  Table table;
  table.file = file;
  table.itemsPerEntry = itemsPerEntry;
  table.entryWord = entryWord;
  table.numeric = numeric;
  table.raw = readRaw(files, file);
  table.read = readEntries(files, file, itemsPerEntry, numeric);
  return table;
}

void checkLayout(const Table& table, Findings& findings) {
  noteHostText(table.raw, table.file, findings);
  checkItemsPerLine(table, findings);
  if (table.read.cutShort) checkCutShort(table, findings);
  // Zero means that nothing worth reporting follows the mark.
  if (table.raw.textAfterMarkLine != 0) {
    findings.atLine(table.file, table.raw.textAfterMarkLine,
                    table.raw.line(table.raw.textAfterMarkLine) + table.raw.textAfterMark,
                    "the text after the end-of-file mark (1Ah) is never read");
  }
}

}  // namespace maintenance::config_check
