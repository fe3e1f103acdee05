#pragma once

#include "core/measure/SectionRoute.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The latency of a line while a download loads it: echo requests to the section's Server, one
// every 250 ms (or as soon as the last is answered, when it took longer), on a thread of their
// own, with the ping test's ICMP code and request.
class CLoadedPinger
{
public:
    static constexpr int kIntervalMs = 250;
    // The longest wait for one reply; a request not answered by then counts as lost.
    static constexpr unsigned long kTimeoutMs = 1000;

    CLoadedPinger(const std::string& strHost, const CSectionRoute& route);
    ~CLoadedPinger();
    CLoadedPinger(const CLoadedPinger&) = delete;
    CLoadedPinger& operator=(const CLoadedPinger&) = delete;

    // Starts the requests; a second call changes nothing.
    void Start();
    // Ends them at once: a request still waiting for its reply counts neither way.
    void Stop();

    // After Stop: the requests sent and the round trips (ms) of those answered, in order. None
    // when the host cannot be pinged at all (no socket, a name that does not resolve).
    int Sent() const { return m_nSent; }
    const std::vector<double>& RoundTrips() const { return m_roundTrips; }

private:
    void Run();

    const std::string m_strHost;
    const CSectionRoute m_route;
    std::atomic<bool> m_bStop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    int m_nSent = 0;
    std::vector<double> m_roundTrips;
};
