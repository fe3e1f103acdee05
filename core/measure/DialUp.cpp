#include "core/measure/DialUp.h"

#include "core/platform/DialUpControl.h"
#include "core/platform/Waiter.h"

#include <QString>
#include <algorithm>

std::vector<std::string> CDialUp::SortedEntries()
{
    std::vector<std::string> entries;
    if (!m_control.EnumEntries(entries))
        return {};
    const auto Less = [](const std::string& a, const std::string& b) {
        const int n =
            QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
        return n != 0 ? n < 0 : a < b;
    };
    std::sort(entries.begin(), entries.end(), Less);
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    return entries;
}

bool CDialUp::ConnectEntry(const std::string& strEntryName)
{
    std::vector<CDialUpConnection> connections;
    if (!m_control.EnumConnections(connections))
        return false;
    // The wanted entry up anywhere in the list means nothing to do: the others are looked at
    // only once that is known, whatever order the service lists them in.
    std::vector<CDialUpConnection> others;
    for (const CDialUpConnection& connection : connections) {
        // Still coming up or going down: neither ours to use nor ours to cut.
        bool bConnected = false;
        if (!m_control.GetConnectStatus(connection, bConnected) || !bConnected)
            continue;
        if (connection.strEntryName == strEntryName)
            return true;
        others.push_back(connection);
    }
    for (const CDialUpConnection& connection : others) {
        m_control.HangUp(connection);
        if (!m_waiter.Wait(HANG_UP_WAIT))
            return false;
    }
    return m_control.Dial(strEntryName) && m_waiter.Wait(DIAL_WAIT);
}
