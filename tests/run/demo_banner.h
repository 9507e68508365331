// demo_banner.h: the banner and column header a run prints with its clock
// frozen at 1996-03-15 21:07:42, as the whole-program tests expect it.
#pragma once

namespace testing_support {

inline constexpr const char* kDemoBanner =
    "****************************************\r\n"
    "        Gondamir was on at 03/15/96 21:07\r\n"
    "\r\n"
    "                    ****Gondamir****\r\n"
    "                 03-15-1996    21:07:42\r\n"
    "                                            Old     New\r\n"
    "User Name                      User #  Why  Level   Level\r\n"
    "--------------------           ------  ---  -----   -----\r\n";

}  // namespace testing_support
