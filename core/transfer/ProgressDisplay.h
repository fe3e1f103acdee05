#pragma once

#include "core/platform/Types.h"

#include <cstdint>

// What a transfer dialog shows of a running transfer; called by UpdateTransferProgress on the
// worker thread, which does not wait for it to be shown.
class IProgressDisplay
{
public:
    virtual ~IProgressDisplay() = default;

    virtual void ShowPercentage(int nPercent) = 0;
    // The bar position for a byte count (the dialogs whose bar counts bytes, not percent).
    virtual void SetProgressPos(std::uint64_t nBytesRead) = 0;
    virtual void ShowTimeLeft(DWORD dwSecondsLeft, std::uint64_t nBytesRead,
                              std::uint64_t nFileSize) = 0;
    virtual void ShowTransferRate(double dblRate) = 0;
    // The bytes moved so far, whole; the windows show them through the calls above instead.
    virtual void ShowBytesMoved(std::uint64_t /*nBytes*/) {}
};
