#pragma once

#include "engine/IcmpPinger.h"
#include "engine/MeasurementRecord.h"

#include <atomic>
#include <string>

class CIspConfig;

// A ping test without a window: nCount echo requests to the Server of strSection, one after
// the other, each waiting up to dwTimeoutMs for its reply. A raised *pAbort ends it at once
// (the requests made so far stay in the record). A record whose section names no server did
// not run.
CPingRecord MeasurePing(const CIspConfig& config, const std::string& strSection, int nCount,
                        DWORD dwTimeoutMs, IPinger& pinger,
                        const std::atomic<bool>* pAbort = nullptr);
