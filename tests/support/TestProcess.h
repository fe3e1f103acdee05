#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A helper process started by a test (a scripted server), stopped when this object goes away.
// Servers print "READY <port>" on their first line once they listen on a random loopback port.
class CTestProcess
{
public:
    CTestProcess(const QString& strProgram, const QStringList& args);
    ~CTestProcess();
    CTestProcess(const CTestProcess&) = delete;
    CTestProcess& operator=(const CTestProcess&) = delete;

    // Waits for the READY line; false (with the output kept for the failure message) when the
    // process died or said nothing in time.
    bool WaitReady(int nTimeoutMs = 15000);
    int Port() const { return m_nPort; }
    QString Output() const { return m_strOutput; }

    // A scripted Python server from tests/servers, run by Debian's own interpreter, which has the
    // server libraries the tests install.
    static CTestProcess* StartServer(const QString& strScript, const QStringList& args = {});

private:
    QProcess m_process;
    int m_nPort = 0;
    QString m_strOutput;
};
