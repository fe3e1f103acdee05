#pragma once

// Small file and process helpers of the tests.
#include <fstream>
#include <netdb.h>
#include <sstream>
#include <string>
#include <unistd.h>

inline std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Waits, with a generous bound, for something another process does; the last answer of pred.
template <typename Pred> bool Eventually(Pred pred)
{
    for (int i = 0; i < 600; ++i) {
        if (pred())
            return true;
        ::usleep(50 * 1000);
    }
    return pred();
}

// Whether this system resolves "localhost" (a hosts file says so; a bare chroot has none).
inline bool LocalhostResolves()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* pList = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &pList) != 0)
        return false;
    ::freeaddrinfo(pList);
    return true;
}
