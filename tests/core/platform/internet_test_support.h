#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Shared by the internet layer's tests: the test servers' file pattern, a status-event
// recorder and a read-to-the-end helper.

#include "core/platform/Internet.h"
#include "core/platform/LastError.h"
#include "support/TestProcess.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The network library is started once for the whole test program.
inline const bool g_bInternetStarted = InternetStartup();

// Bytes [nOffset, nOffset + nLength) of a test server's file: byte i is i % 251.
// A TCP socket bound to a free port of 127.0.0.1 (-1 on failure); the port goes to nPort.
inline int BindLoopback(int& nPort)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        if (s >= 0)
            close(s);
        return -1;
    }
    nPort = ntohs(address.sin_port);
    return s;
}

inline std::string Pattern(size_t nOffset, size_t nLength)
{
    std::string str(nLength, '\0');
    for (size_t i = 0; i < nLength; ++i)
        str[i] = static_cast<char>((nOffset + i) % 251);
    return str;
}

// Records the status events a handle reports; give its address as the context value.
struct CEventLog
{
    std::vector<std::pair<DWORD, std::string>> m_events;

    static void Callback(HINTERNET, void* pContext, DWORD dwStatus, void* pInfo, DWORD)
    {
        static_cast<CEventLog*>(pContext)->m_events.emplace_back(
            dwStatus, pInfo != nullptr ? static_cast<const char*>(pInfo) : "");
    }
    std::vector<DWORD> Codes() const
    {
        std::vector<DWORD> codes;
        for (const auto& event : m_events)
            codes.push_back(event.first);
        return codes;
    }
};

struct CReadResult
{
    std::string strData;
    bool bOk = true;
    DWORD dwError = 0;
};

// Reads h to its end (or first failure) in 1024-byte reads.
inline CReadResult ReadAll(HINTERNET h)
{
    CReadResult result;
    char buffer[1024];
    for (;;) {
        DWORD dwRead = 0;
        if (!InternetReadFile(h, buffer, sizeof buffer, &dwRead)) {
            result.bOk = false;
            result.dwError = GetLastError();
            return result;
        }
        if (dwRead == 0)
            return result;
        result.strData.append(buffer, dwRead);
    }
}

// Starts a scripted server from tests/servers and waits for its READY line.
inline std::unique_ptr<CTestProcess> StartTestServer(const QString& strScript,
                                                     const QStringList& args)
{
    std::unique_ptr<CTestProcess> pServer(CTestProcess::StartServer(strScript, args));
    EXPECT_TRUE(pServer->WaitReady()) << pServer->Output().toStdString();
    return pServer;
}
