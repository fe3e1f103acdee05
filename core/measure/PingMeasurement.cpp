#include "core/measure/PingMeasurement.h"

#include "core/config/IspConfig.h"
#include "core/measure/SectionRoute.h"

CPingRecord MeasurePing(const CIspConfig& config, const std::string& strSection, int nCount,
                        DWORD dwTimeoutMs, IPinger& pinger, const std::atomic<bool>* pAbort)
{
    CPingRecord record;
    record.strSection = strSection;
    if (!config.FindIspValue(strSection, ISP_KEY_SERVER, record.strServer)) {
        record.strError = "The section \"" + strSection + "\" has no Server value";
        return record;
    }
    record.bRan = true;
    CSectionRoute route;
    if (!ReadSectionRoute(config, strSection, route, record.strError))
        return record;
    pinger.SetIpVersion(route.version);
    pinger.SetBinding(route.binding);
    // A name that does not resolve, or no socket to send with: nothing is sent, and nothing
    // counts as lost.
    if (nCount > 0 && !pinger.CanSend(record.strServer.c_str(), record.strError))
        return record;
    // A negative count (only a stored setting can give one) sends nothing.
    for (int i = 0; i < nCount; ++i) {
        if (pAbort && pAbort->load()) {
            record.status = EMeasurementStatus::Cancelled;
            record.strError = "Cancelled";
            return record;
        }
        PingReply reply;
        CPingRecord::CEcho echo;
        if (pinger.Ping(record.strServer.c_str(), reply, PING_TTL, dwTimeoutMs, PING_DATA_SIZE,
                        PING_TOS, false)) {
            echo.bAnswered = true;
            echo.dwRoundTripMs = reply.RoundTripTime;
            echo.dblRoundTripMs = reply.dblRoundTripTime;
            if (record.strAddress.empty())
                record.strAddress = reply.strAddress;
        } else if (pAbort && pAbort->load()) {
            // The wait the user ended is no lost answer.
            record.status = EMeasurementStatus::Cancelled;
            record.strError = "Cancelled";
            return record;
        }
        record.echoes.push_back(echo);
    }
    // With no answer at all there is no average, and the measurement has failed.
    if (record.Received() == 0) {
        record.strError = "No echo request to " + record.strServer + " was answered";
        return record;
    }
    record.status = EMeasurementStatus::Ok;
    return record;
}
