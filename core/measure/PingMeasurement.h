#pragma once

#include "core/measure/IcmpPinger.h"
#include "core/measure/MeasurementRecord.h"

#include <atomic>
#include <string>

class CIspConfig;

// The echo requests a ping test may send, as the window's ping count field takes them.
constexpr int PING_COUNT_MIN = 1;
constexpr int PING_COUNT_MAX = 999;
// Each echo request: its TTL, its data's size and its type of service.
constexpr unsigned char PING_TTL = 10;
constexpr unsigned char PING_DATA_SIZE = 32;
constexpr unsigned char PING_TOS = 0;

// A ping test without a window: nCount echo requests to the Server of strSection, one after
// the other, each waiting up to dwTimeoutMs for its reply. A raised *pAbort ends it at once
// (the requests made so far stay in the record). A record whose section names no server did
// not run.
CPingRecord MeasurePing(const CIspConfig& config, const std::string& strSection, int nCount,
                        DWORD dwTimeoutMs, IPinger& pinger,
                        const std::atomic<bool>* pAbort = nullptr);
