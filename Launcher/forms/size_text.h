#pragma once

#include <cstdint>
#include <string>

// A byte count as the launcher's panels show it: " 1.50G" from 2^30 bytes up, " 3.25M" from 2^20
// up, "12.00KB" below, each "%5.2f" of the quotient taken in single precision (so 1048575 bytes
// read "1024.00KB" and one byte more " 1.00M").
std::wstring FormatSizeText(std::uint64_t bytes);
