#pragma once

#include "core/platform/Types.h"

#include <cstdint>
#include <string>

// The texts of the transfer progress display. Both transfer dialogs show the same texts from
// their own copies of the strings: nIdOffset is 0 for the HTTP dialog and IDS_FTP_OFFSET for FTP.
// Numbers are formatted without the user's locale, so "1.5 KB" reads the same everywhere.

// "512 Bytes", "1.5 KB", "3.25 MB".
std::string SizeText(std::uint64_t nBytes, unsigned nIdOffset);
// "45 sec", "2 min", "2 min 5 sec".
std::string TimeText(DWORD dwSeconds, unsigned nIdOffset);
// "2 min 5 sec (1.50 MB of 3.25 MB copied)".
std::string TimeLeftText(DWORD dwSeconds, std::uint64_t nCopied, std::uint64_t nFileSize,
                         unsigned nIdOffset);
// dblRate in bytes per millisecond: "512 Bytes/Sec", "4.37 KB/Sec", "38 KB/Sec".
std::string RateText(double dblRate, unsigned nIdOffset);
// Window caption while transferring: "37% of setup.exe Completed".
std::string PercentageText(int nPercent, const std::string& strFileName, unsigned nIdOffset);

// The byte-scaled progress bar counts whole KB: its upper bound is the size to the nearest KB,
// at least 1 (a bar of range 0..0 would show as busy, not as empty), and the position is the
// whole KB copied, held at the upper bound when more arrives than was announced.
int KilobyteBarRange(std::uint64_t nFileSize);
int KilobyteBarPos(std::uint64_t nBytes, std::uint64_t nFileSize);
