// The ping test of a section, its lines added to the run's results.
#include "core/measure/PingMeasurement.h"
#include "core/output/ResultLines.h"
#include "gui/mainwnd/QordalDlg.h"

bool CQordalDlg::RunPingTest(const char* pszSectionName)
{
    CIcmpPinger icmp;
    const CPingRecord record = MeasurePing(m_config, pszSectionName, m_nPingCount, m_nPingTimeout,
                                           m_pPinger ? *m_pPinger : icmp);
    m_strResults += FormatPingLines(record);
    return record.status == EMeasurementStatus::Ok;
}
