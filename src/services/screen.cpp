// screen.cpp: placeholder until the screen form lands; falls back to the stream form.
#include "services/screen.h"

namespace services {
std::unique_ptr<CharacterOutput> createScreenOutput(platform::Console& console) {
  return createStreamOutput(console);
}
}  // namespace services
