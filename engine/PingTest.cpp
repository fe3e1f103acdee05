// The ping test: echo requests to a section's server, one result line each, and the average.
#include "engine/IcmpPinger.h"
#include "engine/ResultLines.h"
#include "mainwnd/IspConfig.h"
#include "mainwnd/QordalDlg.h"

namespace {

constexpr unsigned char PING_TTL = 10;
constexpr unsigned char PING_DATA_SIZE = 32;
constexpr unsigned char PING_TOS = 0;

} // namespace

bool CQordalDlg::RunPingTest(const char* pszSectionName)
{
    const std::string strSection = pszSectionName;
    std::string strServer;
    if (!FindIspValue(strSection, ISP_KEY_SERVER, strServer))
        return false;

    PingReply reply;
    DWORD nSucceeded = 0;
    DWORD nSum = 0;
    CIcmpPinger pinger;
    // A negative count (only a stored setting can give one) sends nothing.
    for (int i = 0; i < m_nPingCount; ++i) {
        if (pinger.Ping(strServer.c_str(), reply, PING_TTL, m_nPingTimeout, PING_DATA_SIZE,
                        PING_TOS, false)) {
            m_strResults += FormatPingLine(strSection, strServer, reply.RoundTripTime);
            ++nSucceeded;
            nSum += reply.RoundTripTime;
        } else {
            m_strResults += FormatPingErrorLine(strSection, strServer);
        }
    }

    // With no answer at all there is no average, and the measurement has failed.
    if (nSucceeded == 0) {
        m_strResults += FormatNoAverageLine(strSection, strServer);
        return false;
    }
    m_strResults += FormatAverageLine(strSection, strServer, nSum / nSucceeded);
    return true;
}
