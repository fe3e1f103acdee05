#pragma once

#include "core/transfer/TransferResult.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

struct CDownloadPlan;
class IDownloadStages;
class ITransferEvents;

// Bytes nFirst to nLast of a file, both included.
struct CBytePart
{
    std::uint64_t nFirst = 0;
    std::uint64_t nLast = 0;
    std::uint64_t Length() const { return nLast - nFirst + 1; }
};

// nSize bytes in at most nStreams parts that follow each other and cover them once, none empty;
// the first ones are a byte longer where the size does not divide evenly. None for no bytes.
std::vector<CBytePart> SplitIntoParts(std::uint64_t nSize, int nStreams);

// Raises bStop once stopWhen says so (it is asked every 10 ms) and until destroyed: an abort
// flag for transfers that must also stop for something besides their owner's.
class CStopWatcher
{
public:
    CStopWatcher(std::function<bool()> stopWhen, std::atomic<bool>& bStop);
    ~CStopWatcher();
    CStopWatcher(const CStopWatcher&) = delete;
    CStopWatcher& operator=(const CStopWatcher&) = delete;

private:
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};

// The plan's download over plan.nStreams connections at once, each fetching its own part of the
// file: the first asks for the file from byte 0 and learns its size, then the others start on
// their parts. A server that will not send parts (or, for FTP, lists no size or refuses "REST")
// leaves the first to fetch the whole file, and the result says why. The figure is all bytes
// over the time from the first byte of any connection to the last byte of all; one connection
// failing fails the whole, and the abort flag ends every one.
// The owner's events hear the connections' sum, on this thread; pStarting, when given, learns
// of the start as for one transfer. When pStreamsNow is given, each connection's bytes so far
// are put there before every ShowBytesMoved.
CTransferResult StreamedTransfer(const CDownloadPlan& plan, ITransferEvents& events,
                                 const std::atomic<bool>& bAbort, IDownloadStages* pStarting,
                                 std::vector<std::uint64_t>* pStreamsNow = nullptr);
