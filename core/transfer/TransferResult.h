#pragma once

#include "core/platform/Types.h"

#include <cstdint>
#include <string>
#include <vector>

// How one transfer ended and what it measured.
enum class ETransferOutcome {
    Completed, // every byte moved
    Failed,    // strError says why (empty when the user declined to replace a file)
    Cancelled, // the owner's abort flag ended it
};

struct CTransferResult
{
    ETransferOutcome outcome = ETransferOutcome::Failed;
    std::string strError;
    // What failed, in words naming the host: an HTTP status ("HTTP 404 Not Found from host"),
    // the server's reply, or what the library's error number means. Records give it where the
    // message box shows strError; empty when strError says it all.
    std::string strDetail;
    // Bytes per millisecond over the last rate-sampling interval; for a completed transfer that
    // took no sample, the whole transfer's average. 0 when nothing was measured.
    double dblRate = 0.0;
    // Bytes moved in the body, and the microseconds from its start to its last byte (at least
    // 1 when any byte moved).
    std::uint64_t nBytes = 0;
    std::uint64_t nMicroseconds = 0;
    // The numeric address of the server the body came from; empty when none was reached.
    std::string strAddress;
    // When the body's start and its last byte came (MonotonicMicroseconds), for figures over
    // several transfers at once; 0 when no body moved.
    std::uint64_t nStartUs = 0;
    std::uint64_t nEndUs = 0;
    // A body fetched over several connections: how many, the bytes each brought (in the order
    // of their parts), and why fewer were used than asked for.
    int nStreams = 1;
    std::vector<std::uint64_t> streamBytes;
    std::string strStreamsNote;

    // The whole transfer's average in bytes per millisecond.
    double Average() const
    {
        return nBytes == 0 ? 0.0 : nBytes * 1000.0 / static_cast<double>(nMicroseconds);
    }
};
