// host_files_contract.h: one suite of what every HostFiles answers alike,
// run over the memory host (on which most tests rest) and over the host's
// own files (POSIX, and Windows under Wine): where the stand-in answered
// otherwise than a real host, a test on it would pass over a fault the real
// one meets. Each host gives its board; the cases are in
// host_files_contract_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/host_files.h"

namespace testing_support {

// One host with the board of every case, drive C: mapped and current at
// its root and nothing else mapped: C:\BBS\WORK\USERS.DAT holding "abc",
// C:\BBS\WORK\USERS.BAK holding "older", and a folder C:\BBS\ADIR.DAT.
class ContractBoard {
 public:
  virtual ~ContractBoard() = default;
  virtual platform::HostFiles& files() = 0;
  // A second view of the same files, as another program (another run) has.
  virtual platform::HostFiles& otherFiles() = 0;
  // The bytes of the file `dosName`, "<missing>" for none, looked at beside
  // the host files.
  virtual std::string contents(const std::string& dosName) = 0;
};

struct ContractHost {
  const char* name;
  std::function<std::unique_ptr<ContractBoard>()> make;
};

class HostFilesContract : public ::testing::TestWithParam<ContractHost> {
 protected:
  void SetUp() override { board = GetParam().make(); }
  std::unique_ptr<ContractBoard> board;
};

inline std::string contractHostName(const ::testing::TestParamInfo<ContractHost>& host) { return host.param.name; }

}  // namespace testing_support
