// The restart steps of a self-update, with the real program in a folder of the test's own.
#include "support/ProgramFolder.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program with a marker appended, so the copies can be told apart; it still runs.
void CopyProgram(const QString& strTarget, const QByteArray& marker, mode_t mode)
{
    QFile target(strTarget);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(ReadAll(QStringLiteral(QORDAL_PROGRAM)) + marker);
    target.close();
    ::chmod(QFile::encodeName(strTarget).constData(), mode);
}

class RestartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder with a blank in its name, as a program folder may well have.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("my programs")));
        m_strFolder = m_dir.path() + QStringLiteral("/my programs");
        m_strProgram = m_strFolder + QStringLiteral("/qordal");
        m_strNew = m_strFolder + QStringLiteral("/qordal.new");
        // The program that started normally finds a configuration and keeps its window open.
        QFile ini(m_strFolder + QStringLiteral("/qordal.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Bezeq]\nServer=127.0.0.1\n");
    }

    void TearDown() override
    {
        // Whatever of ours is still running from the folder: the normal start shows its window
        // until it is told otherwise.
        for (pid_t pid : ProgramsRunning(QString()))
            ::kill(pid, SIGKILL);
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        return env;
    }

    // Processes started from the test folder (whose second argument is strStep, if given).
    std::vector<pid_t> ProgramsRunning(const QString& strStep) const
    {
        std::vector<pid_t> pids;
        for (const auto& [pid, args] : ProcessesFrom(m_strFolder))
            if (args.size() >= 2 && (strStep.isEmpty() || QString::fromUtf8(args[1]) == strStep))
                pids.push_back(pid);
        return pids;
    }

    QTemporaryDir m_dir;
    QString m_strFolder;
    QString m_strProgram;
    QString m_strNew;
};

} // namespace

// Step 1 waits for the old instance, copies itself (the file it runs from) over the program
// keeping the program's permission bits, and starts step 2, which removes the copy and starts
// normally.
TEST_F(RestartTest, UpdaterReplacesTheProgramAndHandsOver)
{
    CopyProgram(m_strProgram, "old", 0750);
    CopyProgram(m_strNew, "new", 0755);

    QProcess oldInstance; // stands in for the old program: it ends when its input does
    oldInstance.start(QStringLiteral("cat"), {});
    ASSERT_TRUE(oldInstance.waitForStarted());

    QProcess updater;
    updater.setProcessEnvironment(Environment());
    // Step 2 outlives the updater: it must not write into a pipe nobody reads any more.
    updater.setProcessChannelMode(QProcess::ForwardedChannels);
    updater.start(m_strNew, {QStringLiteral("RESTART1"), QString::number(oldInstance.processId()),
                             m_strProgram});
    ASSERT_TRUE(updater.waitForStarted());
    // While the old instance runs, the updater waits and the program stays as it was.
    EXPECT_FALSE(updater.waitForFinished(300));
    EXPECT_TRUE(ReadAll(m_strProgram).endsWith("old"));
    // Another file given the copy's name meanwhile is not what is installed: the updater
    // copies the file it runs from, the one that was checked.
    const QString strOther = m_strFolder + QStringLiteral("/other");
    CopyProgram(strOther, "other", 0755);
    ASSERT_EQ(
        ::rename(QFile::encodeName(strOther).constData(), QFile::encodeName(m_strNew).constData()),
        0);

    oldInstance.closeWriteChannel();
    ASSERT_TRUE(oldInstance.waitForFinished());
    ASSERT_TRUE(updater.waitForFinished(30000));
    EXPECT_EQ(updater.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_TRUE(ReadAll(m_strProgram).endsWith("new"));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(m_strProgram).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    // Step 2 removes the new copy and goes on to the window.
    EXPECT_TRUE(Eventually([&] { return !QFile::exists(m_strNew); }));
    EXPECT_EQ(ProgramsRunning(QStringLiteral("RESTART2")).size(), 1u);
    // The updater needed no window and left no settings.
    EXPECT_FALSE(QFile::exists(m_dir.path() + QStringLiteral("/Brennock")));
}

// Step 2 for a process that has already ended does not wait: the copy goes and the program
// starts normally.
TEST_F(RestartTest, SecondStepForAnEndedProcessGoesOnAtOnce)
{
    CopyProgram(m_strProgram, "", 0755);
    CopyProgram(m_strNew, "", 0755);
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 nEndedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());

    QProcess program;
    program.setProcessEnvironment(Environment());
    program.start(m_strProgram, {QStringLiteral("RESTART2"), QString::number(nEndedPid), m_strNew});
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_TRUE(Eventually([&] { return !QFile::exists(m_strNew); }));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
}
