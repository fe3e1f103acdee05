#pragma once

// The real program run from a folder of the test's own: its files and its processes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <sys/types.h>
#include <utility>
#include <vector>

inline QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The running processes whose program lies in strFolder, with their arguments (the program
// first).
inline std::vector<std::pair<pid_t, QList<QByteArray>>> ProcessesFrom(const QString& strFolder)
{
    std::vector<std::pair<pid_t, QList<QByteArray>>> processes;
    for (const QString& strPid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool bOk = false;
        const pid_t pid = strPid.toInt(&bOk);
        if (!bOk)
            continue;
        QList<QByteArray> args =
            ReadAll(QStringLiteral("/proc/%1/cmdline").arg(strPid)).split('\0');
        if (!args.isEmpty() && args.last().isEmpty())
            args.removeLast();
        if (!args.isEmpty() && QFile::decodeName(args[0]).startsWith(strFolder))
            processes.emplace_back(pid, args);
    }
    return processes;
}
