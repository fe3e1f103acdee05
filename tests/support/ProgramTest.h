#pragma once

// The real program as a process, as the command-line tests run it: copied into a folder of the
// suite's own (its configuration, log and temporary file lie beside it), with no display and
// settings of the test's own. The test defines QORDAL_PROGRAM, the program's path.
#include "support/ProgramProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

class CProgramTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "qordal_cli_test";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        s_pFolder = new QTemporaryDir;
        ASSERT_TRUE(QFile::copy(QStringLiteral(QORDAL_PROGRAM), Program()));
        QFile::setPermissions(Program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    static void TearDownTestSuite()
    {
        delete s_pFolder;
        s_pFolder = nullptr;
    }

    static QString Program() { return s_pFolder->path() + QStringLiteral("/qordal"); }
    static QString Beside(const char* pszSuffix)
    {
        return Program() + QLatin1Char('.') + QLatin1String(pszSuffix);
    }

    // No display of any kind: the command line needs none.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = NoDisplayEnvironment(m_settings.path());
        for (auto it = m_env.constBegin(); it != m_env.constEnd(); ++it)
            env.insert(it.key(), it.value());
        return env;
    }

    void Start(QProcess& process, const QStringList& args) const
    {
        process.setProcessEnvironment(Environment());
        process.start(Program(), args);
        ASSERT_TRUE(process.waitForStarted());
    }
    static CRunResult Finish(QProcess& process, int nTimeoutMs = 60000)
    {
        return FinishProgram(process, nTimeoutMs);
    }
    CRunResult Run(const QStringList& args) const
    {
        QProcess process;
        Start(process, args);
        return Finish(process);
    }

    // Makes the test certificate authority and its server certificates in ca
    // (tests/servers/make_test_ca.py) and has the program trust that authority alone.
    void TrustTestCa(const QTemporaryDir& ca)
    {
        QProcess maker;
        maker.start("/usr/bin/python3", {QORDAL_TEST_SERVERS "/make_test_ca.py", ca.path()});
        ASSERT_TRUE(maker.waitForFinished(60000));
        ASSERT_EQ(maker.exitCode(), 0) << maker.readAll().toStdString();
        m_env.insert("SSL_CERT_FILE", ca.path() + "/ca.pem");
    }

    static inline QTemporaryDir* s_pFolder = nullptr;
    QTemporaryDir m_settings;
    // More environment for the program.
    QMap<QString, QString> m_env;
};
