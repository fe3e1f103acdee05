#pragma once

#include "core/platform/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What one measurement of a run found, whatever way it is then written: the log's result lines
// and the command line's JSON and CSV are all formatted from these records.

enum class EMeasurementStatus {
    Ok,
    Error,     // the measurement failed, or could not be made; strError says why
    Cancelled, // the user ended it
    Skipped,   // not run: the run ended at an earlier measurement
};

struct CPingRecord
{
    struct CEcho
    {
        bool bAnswered = false;
        DWORD dwRoundTripMs = 0;     // whole milliseconds, as the log shows them
        double dblRoundTripMs = 0.0; // to the fraction the monotonic clock gives
    };

    std::string strSection;
    std::string strServer;
    // The address pinged, as text, once a request was answered.
    std::string strAddress;
    // False when the section names no server: nothing was sent, and nothing is logged.
    bool bRan = false;
    // One per request sent, in order.
    std::vector<CEcho> echoes;
    EMeasurementStatus status = EMeasurementStatus::Error;
    std::string strError;

    int Sent() const { return static_cast<int>(echoes.size()); }
    int Received() const;
    double LossPercent() const;
    // Over the answered requests, in milliseconds; 0 when none was answered. The jitter is the
    // mean absolute difference of consecutive answered round trips.
    double MinMs() const;
    double AverageMs() const;
    double MaxMs() const;
    double JitterMs() const;
    // The log's average: the whole milliseconds of the answered requests summed and divided by
    // their number, the fraction dropped.
    DWORD LogAverageMs() const;
};

struct CDownloadRecord
{
    std::string strSection;
    // What was fetched: the URL, and for FTP the remote file after the host.
    std::string strFile;
    // The address of the server the bytes came from, as text; empty when not known.
    std::string strAddress;
    // False when the section names no file to fetch: nothing ran, and nothing is logged.
    bool bRan = false;
    EMeasurementStatus status = EMeasurementStatus::Error;
    std::string strError;
    // Bytes of the body and the microseconds from its start to its last byte (at least 1 when
    // any byte moved).
    std::uint64_t nBytes = 0;
    std::uint64_t nMicroseconds = 0;
    // Bytes per millisecond, which the log shows as "KB/Sec": over the last rate-sampling
    // interval, or the whole transfer's average when it took no sample.
    double dblRate = 0.0;
    // False for a download read back from a log line, which gives the rate alone: its bytes and
    // times were not measured here and are not reported.
    bool bTotalsKnown = true;
    // The echo requests to the section's Server while the body moved, when they were on: how
    // many were sent, and the round trips (ms) of those answered.
    bool bLoadedPing = false;
    int nLoadedSent = 0;
    std::vector<double> loadedRoundTrips;
    // The average of the run's own idle ping of this section, when it made one that succeeded.
    std::optional<double> optIdleRttMs;
    // The connections the body came over: how many (fewer than the section asked for when the
    // server would not serve parts of the file, or the file has fewer bytes than that), the
    // bytes each brought (in order of their parts; empty when no figure was measured), and why
    // fewer were used than asked for ("" when they were not).
    int nStreams = 1;
    std::vector<std::uint64_t> streamBytes;
    std::string strStreamsNote;

    double Seconds() const { return static_cast<double>(nMicroseconds) / 1e6; }
    // The whole transfer's average in bytes per second: bytes / Seconds().
    double AverageBytesPerSecond() const;
    // Over the loaded round trips, in milliseconds (0 with none): the median, and the 90th
    // percentile (nearest rank). The loss: of those sent, in percent (0 with none sent).
    double LoadedMedianMs() const;
    double LoadedP90Ms() const;
    double LoadedLossPercent() const;
};
