#pragma once

#include <string>

// A network namespace of the test's own, with its loopback up: nothing the test does in it
// reaches the machine's real network. bIgnoreEcho makes it a host that never answers a ping.
// Every group may open ICMP datagram sockets in it.
class CPrivateNetns
{
public:
    CPrivateNetns(bool bIgnoreEcho);
    ~CPrivateNetns();
    CPrivateNetns(const CPrivateNetns&) = delete;
    CPrivateNetns& operator=(const CPrivateNetns&) = delete;

    // False, with the reason, where namespaces cannot be made (not root, in a container).
    bool IsValid() const { return m_fd >= 0; }
    const std::string& WhyNot() const { return m_strWhyNot; }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    std::string m_strWhyNot;
};

// Moves the calling thread into a namespace for the scope's life.
class CNetnsScope
{
public:
    explicit CNetnsScope(const CPrivateNetns& netns);
    ~CNetnsScope();
    CNetnsScope(const CNetnsScope&) = delete;
    CNetnsScope& operator=(const CNetnsScope&) = delete;
    bool IsEntered() const { return m_bEntered; }

private:
    int m_fdOriginal = -1;
    bool m_bEntered = false;
};
