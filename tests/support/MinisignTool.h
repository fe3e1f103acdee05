#pragma once

// Key pairs and signatures made by Debian's own minisign tool, for the update tests.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

// Runs minisign; its output, when it failed, goes into the test's failure message.
inline bool RunMinisign(const QStringList& args)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("minisign"), args);
    tool.closeWriteChannel();
    const bool bOk = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
                     tool.exitCode() == 0;
    EXPECT_TRUE(bOk) << tool.readAll().toStdString();
    return bOk;
}

// A key pair without a password: <stem>.pub and <stem>.key.
struct CMinisignKeyPair
{
    std::string strStem;

    bool Generate(const std::string& strPathStem)
    {
        strStem = strPathStem;
        return RunMinisign({"-G", "-W", "-f", "-p", QString::fromStdString(strStem + ".pub"), "-s",
                            QString::fromStdString(strStem + ".key")});
    }
    // The key line of the public key file (its second line).
    std::string PublicKeyLine() const
    {
        std::ifstream in(strStem + ".pub");
        std::string strLine;
        std::getline(in, strLine);
        std::getline(in, strLine);
        return strLine;
    }
    // The id in the public key file's first line ("...public key 4D56A270CB2F5BD0").
    std::string IdFromComment() const
    {
        std::ifstream in(strStem + ".pub");
        std::string strLine;
        std::getline(in, strLine);
        return strLine.substr(strLine.rfind(' ') + 1);
    }
    // Signs strFile into strSignature; extra arguments such as {"-l"} (legacy) or {"-t", text}.
    bool Sign(const std::string& strFile, const std::string& strSignature,
              const QStringList& extra = {}) const
    {
        return RunMinisign(QStringList{"-S", "-s", QString::fromStdString(strStem + ".key"), "-m",
                                       QString::fromStdString(strFile), "-x",
                                       QString::fromStdString(strSignature)} +
                           extra);
    }
};
