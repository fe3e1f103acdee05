#pragma once

// The real program run as a process by the command-line tests: no display of any kind (the
// command line needs none), its settings in a folder of the test's own.
#include <QProcess>
#include <QProcessEnvironment>
#include <string>

struct CRunResult
{
    bool bFinished = false;
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

inline QProcessEnvironment NoDisplayEnvironment(const QString& strConfigHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(pszName));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), strConfigHome);
    return env;
}

// Waits for the program's end, killing it after nTimeoutMs, and takes what it wrote.
inline CRunResult FinishProgram(QProcess& process, int nTimeoutMs = 60000)
{
    CRunResult result;
    result.bFinished = process.waitForFinished(nTimeoutMs);
    if (!result.bFinished) {
        process.kill();
        process.waitForFinished();
    }
    result.nExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.strOut = process.readAllStandardOutput().toStdString();
    result.strErr = process.readAllStandardError().toStdString();
    return result;
}
