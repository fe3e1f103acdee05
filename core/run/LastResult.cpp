/*
 * Turns one row's measurement into the short text shown beside it: a status word, nothing, a ping
 * average rounded to whole ms, or a download's average in Mbit/s.
 */
#include "core/run/LastResult.h"

#include "core/run/Run.h"

#include <QString>

std::string LastResultText(const CRunMeasurement& m)
{
    switch (m.Status()) {
    case EMeasurementStatus::Error:
        return "Error";
    case EMeasurementStatus::Cancelled:
        return "Cancelled";
    case EMeasurementStatus::Skipped:
        return std::string();
    case EMeasurementStatus::Ok:
        break;
    }
    if (m.bPing)
        return m.ping.bRan ? QString::number(m.ping.AverageMs(), 'f', 0).toStdString() + " ms"
                           : std::string();
    if (!m.download.bRan)
        return std::string();
    // A download read back from a log has its last interval's rate alone (bytes per ms).
    const double dblMbit = m.download.bTotalsKnown ? m.download.AverageBytesPerSecond() * 8.0 / 1e6
                                                   : m.download.dblRate * 8.0 / 1000.0;
    // Both branches give Mbit/s: bytes per second ×8/1e6, or bytes per ms ×8/1000, so 11787.5
    // bytes/ms becomes 94.3.
    return QString::number(dblMbit, 'f', 1).toStdString() + " Mbit/s";
}
