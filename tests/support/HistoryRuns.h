#pragma once

// Runs to fill a history database with: a target's ping and download, with the figures and
// outcome a test chooses.
#include "core/history/History.h"
#include "core/run/Run.h"

#include <QDateTime>
#include <string>

struct CSampleRun
{
    QDateTime started;
    std::string strSection = "Bezeq";
    double dblPingMs = 20.0; // each echo's round trip; 0: the ping failed
    int nLost = 0;           // of 4 requests
    double dblMbit = 50.0;   // the download's average; 0: it failed
    bool bCancelled = false; // the download was cancelled rather than failed
};

inline CRunReport MakeSampleRun(const CSampleRun& sample)
{
    CRunReport report;
    report.started = sample.started;
    report.finished = sample.started.addSecs(30);
    CRunMeasurement ping;
    ping.nRow = ROW_BEZEQ_PING;
    ping.ping.strSection = sample.strSection;
    ping.ping.strServer = "127.0.0.1";
    ping.ping.bRan = true;
    for (int i = 0; i < 4; ++i) {
        const bool bAnswered = sample.dblPingMs > 0 && i >= sample.nLost;
        const double dblMs = sample.dblPingMs + i; // min, avg and max apart
        ping.ping.echoes.push_back(
            {bAnswered, bAnswered ? static_cast<DWORD>(dblMs) : 0, bAnswered ? dblMs : 0.0});
    }
    ping.ping.status = sample.dblPingMs > 0 ? EMeasurementStatus::Ok : EMeasurementStatus::Error;
    if (sample.dblPingMs <= 0)
        ping.ping.strError = "no answer from 127.0.0.1";
    CRunMeasurement download;
    download.nRow = ROW_BEZEQ_DOWNLOAD;
    download.bPing = false;
    download.download.strSection = sample.strSection;
    download.download.strFile = "http://127.0.0.1/file";
    download.download.bRan = true;
    if (sample.dblMbit > 0) {
        download.download.status = EMeasurementStatus::Ok;
        download.download.nMicroseconds = 2000000;
        download.download.nBytes = static_cast<std::uint64_t>(sample.dblMbit * 1e6 / 8 * 2);
        download.download.dblRate = sample.dblMbit * 1000.0 / 8.0;
    } else {
        download.download.status =
            sample.bCancelled ? EMeasurementStatus::Cancelled : EMeasurementStatus::Error;
        download.download.strError = sample.bCancelled ? "cancelled" : "connection refused";
    }
    report.measurements = {ping, download};
    report.strResults = ResultLinesOf(report);
    return report;
}
