/*
 * Runs the loaded-latency echoes on one worker thread whose CIcmpPinger shares m_bStop, so Stop
 * ends both the pacing wait and a pending reply; the counts are read after Stop joins.
 */
#include "core/measure/LoadedPing.h"

#include "core/measure/IcmpPinger.h"
#include "core/measure/PingMeasurement.h"

#include <chrono>

CLoadedPinger::CLoadedPinger(const std::string& strHost, const CSectionRoute& route)
    : m_strHost(strHost), m_route(route)
{
}

CLoadedPinger::~CLoadedPinger()
{
    Stop();
}

void CLoadedPinger::Start()
{
    // Once the pinger has started or been stopped, no new thread is made.
    if (!m_thread.joinable() && !m_bStop.load())
        m_thread = std::thread(&CLoadedPinger::Run, this);
}

void CLoadedPinger::Stop()
{
    {
        // Set under the mutex so that Run cannot miss the notify between its predicate check and
        // going to sleep.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CLoadedPinger::Run()
{
    CIcmpPinger pinger(&m_bStop);
    pinger.SetIpVersion(m_route.version);
    pinger.SetBinding(m_route.binding);
    std::string strWhyNot;
    if (!pinger.CanSend(m_strHost.c_str(), strWhyNot))
        return;
    auto next = std::chrono::steady_clock::now();
    while (!m_bStop.load()) {
        PingReply reply;
        const bool bAnswered = pinger.Ping(m_strHost.c_str(), reply, PING_TTL, kTimeoutMs,
                                           PING_DATA_SIZE, PING_TOS, false);
        if (!bAnswered && m_bStop.load())
            break; // the download ended the wait: no answer was missed
        ++m_nSent;
        if (bAnswered)
            m_roundTrips.push_back(reply.dblRoundTripTime);
        // Pacing runs from the first send: a 400 ms reply leaves next already in the past, so the
        // next request goes out at once.
        next += std::chrono::milliseconds(kIntervalMs);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_until(lock, next, [this] { return m_bStop.load(); });
    }
}
