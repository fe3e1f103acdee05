/*
 * Runs a helper program as a child process, scans its output for the port it announces, and stops
 * it on destruction.
 */
#include "support/TestProcess.h"

#include <QDeadlineTimer>

CTestProcess::CTestProcess(const QString& strProgram, const QStringList& args)
{
    // Merging the channels lets a failing server's error text land in the kept output.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(strProgram, args);
}

CTestProcess::~CTestProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // SIGTERM comes first, and the process is killed only if it is still running after 3 s.
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool CTestProcess::WaitReady(int nTimeoutMs)
{
    QDeadlineTimer deadline(nTimeoutMs);
    while (!deadline.hasExpired()) {
        while (m_process.canReadLine()) {
            const QString strLine = QString::fromUtf8(m_process.readLine()).trimmed();
            m_strOutput += strLine + '\n';
            if (strLine.startsWith(QLatin1String("READY "))) {
                // "READY 40123" gives mid(6) "40123", so port 40123; text that is not a number
                // gives 0.
                m_nPort = strLine.mid(6).toInt();
                return true;
            }
        }
        if (m_process.state() == QProcess::NotRunning) {
            m_strOutput += QString::fromUtf8(m_process.readAll());
            return false;
        }
        m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

CTestProcess* CTestProcess::StartServer(const QString& strScript, const QStringList& args)
{
    QStringList all{QStringLiteral(QORDAL_TEST_SERVERS "/") + strScript};
    all += args;
    // The caller owns the returned object.
    return new CTestProcess(QStringLiteral("/usr/bin/python3"), all);
}
