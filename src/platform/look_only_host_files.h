// look_only_host_files.h: host files that only look, for a run that shows
// what it would do (the dry run) and changes nothing.
//
// Every look passes through to the host below. Every change answers as that
// host would let it be foreseen, without changing anything:
// - an open for writing answers what a check of that access answers, and
//   then opens the file for reading only; a transfer that the access asked
//   for would refuse (a write on a file that would open for reading only, a
//   read on one that would open for writing only) answers accessDenied, and
//   a write or a cut it would allow answers as done and stores nothing;
// - a held open is checked as the hold would be met, and holds nothing;
// - a creation answers ok with a handle of its own that reads as an empty
//   file; nothing is made;
// - a removal or a renaming answers whether there is a file to change
//   (fileNotFound when there is none, what a look at the name meets when it
//   cannot lead to one), and changes nothing;
// - a flush and a narrowing of access answer ok and do nothing.
#pragma once

#include <memory>

#include "platform/host_files.h"

namespace platform {

// Looks through `host`, which must outlive it.
std::unique_ptr<HostFiles> createLookOnlyHostFiles(HostFiles& host);

}  // namespace platform
