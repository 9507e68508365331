// report_printer.cpp: placeholder until the printer lands.
#include "services/report_printer.h"

#include "platform/console.h"

namespace services {
namespace {
class StreamOutput : public CharacterOutput {
 public:
  explicit StreamOutput(platform::Console& console) : console_(console) {}
  void writeChar(unsigned char c) override {
    if (c == 13 || c == 10) {
      console_.write("\r\n", 2);
      column_ = 1;
      return;
    }
    if (c == 0) return;
    char byte = static_cast<char>(c);
    console_.write(&byte, 1);
    ++column_;
  }
  int column() const override { return column_; }
  int lineWidth() const override { return 80; }
  void flush() override { console_.flush(); }

 private:
  platform::Console& console_;
  int column_ = 1;
};
}  // namespace

std::unique_ptr<CharacterOutput> createStreamOutput(platform::Console& console) {
  return std::make_unique<StreamOutput>(console);
}

ReportPrinter::ReportPrinter(CharacterOutput& output) : output_(output) {}
void ReportPrinter::printText(const std::string& text, ItemEnd end) {
  for (unsigned char c : text) output_.writeChar(c);
  if (end == ItemEnd::endLine) output_.writeChar(13);
}
void ReportPrinter::printInteger(std::int32_t value, ItemEnd end) { printText(std::to_string(value), end); }
void ReportPrinter::printDouble(double value, ItemEnd end) { printText(std::to_string(value), end); }
void ReportPrinter::setNumberPattern(const std::string& pattern) { pattern_ = pattern; }
void ReportPrinter::tabTo(std::int16_t) {}
void ReportPrinter::endStatement() {}
std::string ReportPrinter::repeatChar(std::int16_t count, unsigned char code) {
  return std::string(static_cast<std::size_t>(count), static_cast<char>(code));
}
void ReportPrinter::afterShellCommand() { output_.takeCursorFromConsole(); }

}  // namespace services
