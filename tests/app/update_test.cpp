// Whole self-updates of the real program: a copy of it in a folder of the test's own, updating
// from a local HTTPS server of the test's own, with files signed by a test key that the
// program's settings trust. The program is driven by the preloaded UpdateDriver library, which
// logs what it shows and plays the user (see UpdateDriver.cpp).
#include "core/platform/Process.h"
#include "core/update/UpdateSource.h"
#include "support/MinisignTool.h"
#include "support/ProgramFolder.h"
#include "support/TestFiles.h"
#include "support/TestProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

const QByteArray OLD_CONFIG = "[Bezeq]\nServer=127.0.0.1\n";
const QByteArray NEW_CONFIG = "[Bezeq]\nServer=127.0.0.2\n[Updated]\nServer=127.0.0.3\n";

void WriteAll(const QString& strPath, const QByteArray& data, mode_t mode = 0644)
{
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << strPath.toStdString();
    file.write(data);
    file.close();
    ::chmod(QFile::encodeName(strPath).constData(), mode);
}

mode_t ModeOf(const QString& strPath)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(strPath).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The log's lines of one kind, without pid and kind ("<pid> message <text>" -> "<text>").
QStringList LogOf(const QStringList& log, const QString& strKind)
{
    QStringList lines;
    for (const QString& strLine : log) {
        const QStringList fields = strLine.split(' ');
        if (fields.size() >= 2 && fields[1] == strKind)
            lines << strLine.section(' ', 2);
    }
    return lines;
}

class UpdateTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pShared = new QTemporaryDir;
        const QString strShared = s_pShared->path();
        QProcess maker;
        maker.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(QORDAL_TEST_SERVERS "/make_test_ca.py"), strShared});
        ASSERT_TRUE(maker.waitForFinished(60000));
        ASSERT_EQ(maker.exitCode(), 0) << maker.readAll().toStdString();
        ASSERT_TRUE(s_trusted.Generate((strShared + "/trusted").toStdString()));
        ASSERT_TRUE(s_stranger.Generate((strShared + "/stranger").toStdString()));
    }
    static void TearDownTestSuite()
    {
        delete s_pShared;
        s_pShared = nullptr;
    }

    void SetUp() override
    {
        // A folder with a blank in its name, as a program folder may well have; emptied, as the
        // cases of a table start here again.
        QDir(m_dir.path() + QStringLiteral("/my programs")).removeRecursively();
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("my programs")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("served")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("config/Brennock")));
        m_strFolder = m_dir.path() + QStringLiteral("/my programs");
        m_strServed = m_dir.path() + QStringLiteral("/served/");
        m_strProgram = m_strFolder + QStringLiteral("/qordal");
        m_strBase = m_strProgram + QStringLiteral(".");
        m_strLog = m_dir.path() + QStringLiteral("/driver.log");
        m_strServedProgram = m_strServed + QString::fromStdString(CUpdateSource::ProgramName());
        QFile::remove(m_strLog);

        m_program = ReadAll(QStringLiteral(QORDAL_PROGRAM));
        ASSERT_FALSE(m_program.isEmpty());
        // Markers tell the copies apart; they still run.
        WriteAll(m_strProgram, m_program + "old", 0750);
        WriteAll(m_strBase + "ini", OLD_CONFIG);

        // What a release puts on the server, signed as the README says.
        WriteAll(m_strServed + "Qordal.ini", NEW_CONFIG);
        WriteAll(m_strServedProgram, m_program + "new");
        ASSERT_TRUE(Sign(s_trusted, m_strServed + "Qordal.ini", {"-t", "qordal-config 2"}));
        ASSERT_TRUE(Sign(s_trusted, m_strServedProgram, {"-t", ProgramComment("1.1.0.2")}));
    }

    void TearDown() override
    {
        for (pid_t pid : ProgramsRunning())
            ::kill(pid, SIGKILL);
    }

    // The test's HTTPS server for the served folder, with the certificate of the given name.
    std::unique_ptr<CTestProcess> Serve(const char* pszCertificate = "good")
    {
        const QString strCa = s_pShared->path() + QLatin1Char('/') + pszCertificate;
        std::unique_ptr<CTestProcess> pServer(CTestProcess::StartServer(
            QStringLiteral("http_server.py"),
            {"--tls", strCa + ".pem", strCa + ".key", "--files", m_strServed}));
        EXPECT_TRUE(pServer->WaitReady()) << pServer->Output().toStdString();
        return pServer;
    }

    static bool Sign(const CMinisignKeyPair& key, const QString& strFile, const QStringList& extra)
    {
        return key.Sign(strFile.toStdString(), (strFile + ".minisig").toStdString(), extra);
    }
    // The trusted comment of a release of the program for this machine, or the one given.
    static QString ProgramComment(const char* pszVersion, const std::string& strMachine = {})
    {
        return QStringLiteral("qordal %1 %2")
            .arg(QLatin1String(pszVersion),
                 QString::fromStdString(strMachine.empty() ? GetMachineName() : strMachine));
    }
    // The settings values as the program sees them.
    QMap<QString, QString> Settings() const
    {
        QSettings settings(SettingsPath(), QSettings::NativeFormat);
        QMap<QString, QString> values;
        for (const QString& strKey : settings.allKeys())
            values[strKey] = settings.value(strKey).toString();
        return values;
    }

    // The settings of the program under test: the server (below strPath) and the test key.
    void WriteSettings(int nPort, const QString& strPath)
    {
        WriteAll(SettingsPath(),
                 "[General]\nUpdateUrl=https://127.0.0.1:" + QByteArray::number(nPort) +
                     strPath.toUtf8() +
                     "\nUpdateKeys=" + QByteArray::fromStdString(s_trusted.PublicKeyLine()) + "\n");
    }
    QString SettingsPath() const
    {
        return m_dir.path() + QStringLiteral("/config/Brennock/qordal.conf");
    }

    QProcessEnvironment Environment(const QString& strMode) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("SSL_CERT_FILE"), s_pShared->path() + QStringLiteral("/ca.pem"));
        for (const char* pszProxy :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env.remove(QString::fromLatin1(pszProxy));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QORDAL_UPDATE_DRIVER));
        // The driver comes before the sanitizer runtime that the program links in a sanitizer
        // build; both are built with it, so the order does not matter here.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
        env.insert(QStringLiteral("QORDAL_DRIVER_LOG"), m_strLog);
        env.insert(QStringLiteral("QORDAL_DRIVER"), strMode);
        return env;
    }

    // Starts the program as a user would, lets the driver press Update now, and waits for the
    // program to end: after the update failed (the driver closes it) or handed over.
    void RunProgram(const QString& strMode = QString())
    {
        QProcess program;
        program.setProcessEnvironment(Environment(strMode));
        // The restarted program outlives this one: it must not write into a dead pipe.
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(m_strProgram, {});
        ASSERT_TRUE(program.waitForStarted());
        m_nProgramPid = program.processId();
        ASSERT_TRUE(program.waitForFinished(120000)) << Log().join('\n').toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    QStringList Log() const
    {
        return QString::fromUtf8(ReadAll(m_strLog)).split('\n', Qt::SkipEmptyParts);
    }

    // Processes started from the program folder.
    std::vector<pid_t> ProgramsRunning() const
    {
        std::vector<pid_t> pids;
        for (const auto& process : ProcessesFrom(m_strFolder))
            pids.push_back(process.first);
        return pids;
    }

    // Everything in the program folder, folders too.
    QStringList FolderFiles() const
    {
        return QDir(m_strFolder)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDir::Name);
    }

    // Nothing was handed over: no restart step ran, the program and its folder are as before
    // but for the configuration, and (after an update) the window was back in its idle state.
    void ExpectNoRestart(const QByteArray& config, bool bUpdated = true)
    {
        const QStringList log = Log();
        EXPECT_TRUE(LogOf(log, "start").filter("RESTART").isEmpty())
            << log.join('\n').toStdString();
        if (bUpdated) {
            EXPECT_EQ(LogOf(log, "idle"), QStringList{QString()}) << log.join('\n').toStdString();
        }
        EXPECT_EQ(ReadAll(m_strProgram), m_program + "old");
        EXPECT_EQ(ModeOf(m_strProgram), 0750u);
        EXPECT_EQ(ReadAll(m_strBase + "ini"), config);
        EXPECT_EQ(FolderFiles(), (QStringList{"qordal", "qordal.ini"}));
    }

    static inline QTemporaryDir* s_pShared = nullptr;
    static inline CMinisignKeyPair s_trusted;
    static inline CMinisignKeyPair s_stranger;

    QTemporaryDir m_dir;
    QString m_strFolder;
    QString m_strServed;
    QString m_strProgram;
    QString m_strBase;
    QString m_strLog;
    QString m_strServedProgram;
    QByteArray m_program;
    qint64 m_nProgramPid = 0;
};

} // namespace

// The configuration and the program are replaced; the program hands over through the restart
// steps as real processes, and the new program shows its window. A leftover "~in" is removed
// before anything is written (it is a second name of another file here, which stays as it was),
// the "new" of an earlier attempt is replaced without a question, and the folder of an update
// that was killed is removed, while that of one under way is not.
TEST_F(UpdateTest, SignedUpdateIsInstalled)
{
    for (const bool bLeftovers : {false, true}) {
        SCOPED_TRACE(bLeftovers ? "with leftovers" : "clean");
        const QString strOther = m_dir.path() + QStringLiteral("/other file");
        int fdBusy = -1;
        if (bLeftovers) {
            SetUp();
            WriteAll(strOther, "another file");
            ASSERT_EQ(::link(QFile::encodeName(strOther).constData(),
                             QFile::encodeName(m_strBase + "~in").constData()),
                      0);
            WriteAll(m_strBase + "new", "half a program", 0600);
            ::chmod(QFile::encodeName(m_strBase + "ini").constData(), 0640);
            // The folders of two earlier updates: one killed long ago, and one still under way
            // (it holds its lock).
            for (const char* pszName : {"qordal.update-killed", "qordal.update-busy"}) {
                const QString strPath = m_strFolder + "/" + pszName;
                ASSERT_TRUE(QDir(m_strFolder).mkdir(pszName));
                WriteAll(strPath + "/new", "half a program", 0600);
                const utimbuf times{::time(nullptr) - 7200, ::time(nullptr) - 7200};
                ::utime(QFile::encodeName(strPath).constData(), &times);
            }
            fdBusy = ::open(QFile::encodeName(m_strFolder + "/qordal.update-busy").constData(),
                            O_RDONLY | O_DIRECTORY);
            ASSERT_EQ(::flock(fdBusy, LOCK_EX), 0);
        }
        // Modes come out exact whatever the umask.
        const mode_t nMask = ::umask(bLeftovers ? 002 : 022);
        auto pServer = Serve();
        WriteSettings(pServer->Port(), QStringLiteral("/files"));
        QMap<QString, QString> settings = Settings();
        RunProgram();
        ::umask(nMask);

        // The restarted program logs its window and ends; then nothing of ours runs.
        EXPECT_TRUE(Eventually([&] {
            return !LogOf(Log(), "window").filter("RESTART2").isEmpty() &&
                   ProgramsRunning().empty();
        })) << Log().join('\n').toStdString();
        const QStringList log = Log();
        SCOPED_TRACE(log.join('\n').toStdString());
        EXPECT_TRUE(LogOf(log, "message").isEmpty());
        EXPECT_EQ(LogOf(log, "download").size(), 4);

        // Step 1 ran the new copy, waiting for the program that launched it; step 2 ran the
        // program file, now the new program, waiting for step 1.
        const QStringList starts = log.filter(QRegularExpression("^\\d+ start "));
        ASSERT_EQ(starts.size(), 3);
        const QString strStep1Pid = starts[1].section(' ', 0, 0);
        EXPECT_EQ(starts[1].section(' ', 2), QStringLiteral("%1new RESTART1 %2 %3")
                                                 .arg(m_strBase)
                                                 .arg(m_nProgramPid)
                                                 .arg(m_strProgram));
        EXPECT_EQ(starts[2].section(' ', 2),
                  QStringLiteral("%1 RESTART2 %2 %3new").arg(m_strProgram, strStep1Pid, m_strBase));
        EXPECT_EQ(
            LogOf(log, "window"),
            (QStringList{"", QStringLiteral("RESTART2 %1 %2new").arg(strStep1Pid, m_strBase)}));

        EXPECT_EQ(ReadAll(m_strProgram), m_program + "new");
        EXPECT_EQ(ModeOf(m_strProgram), 0750u);
        EXPECT_EQ(ReadAll(m_strBase + "ini"), NEW_CONFIG);
        EXPECT_EQ(ModeOf(m_strBase + "ini"), bLeftovers ? 0640u : 0644u);
        if (bLeftovers) {
            EXPECT_EQ(FolderFiles(), (QStringList{"qordal", "qordal.ini", "qordal.update-busy"}));
            ::close(fdBusy);
            QDir(m_strFolder + "/qordal.update-busy").removeRecursively();
        }
        EXPECT_EQ(FolderFiles(), (QStringList{"qordal", "qordal.ini"}));
        // The old program ended without saving its settings; the configuration's version is
        // remembered.
        settings[QStringLiteral("ConfigVersion")] = QStringLiteral("2");
        EXPECT_EQ(Settings(), settings);
        if (bLeftovers) {
            EXPECT_EQ(ReadAll(strOther), "another file");
        }
        TearDown();
    }
}

// Two instances updating at once each fetch into files of their own and install only what they
// checked: the program ends up exactly the release, and nothing is left over.
TEST_F(UpdateTest, RacingUpdatesDoNotMix)
{
    auto pServer = Serve();
    WriteSettings(pServer->Port(), QStringLiteral("/files/"));
    QProcess programs[2];
    for (QProcess& program : programs) {
        program.setProcessEnvironment(Environment(QString()));
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(m_strProgram, {});
        ASSERT_TRUE(program.waitForStarted());
    }
    for (QProcess& program : programs)
        ASSERT_TRUE(program.waitForFinished(120000)) << Log().join('\n').toStdString();
    EXPECT_TRUE(Eventually([&] { return ProgramsRunning().empty(); }));

    const QStringList log = Log();
    SCOPED_TRACE(log.join('\n').toStdString());
    EXPECT_TRUE(LogOf(log, "message").filter("could not be verified").isEmpty());
    EXPECT_FALSE(LogOf(log, "window").filter("RESTART2").isEmpty());
    EXPECT_EQ(ReadAll(m_strProgram), m_program + "new");
    EXPECT_EQ(ModeOf(m_strProgram), 0750u);
    EXPECT_EQ(ReadAll(m_strBase + "ini"), NEW_CONFIG);
    EXPECT_EQ(FolderFiles(), (QStringList{"qordal", "qordal.ini"}));
}

// A file that cannot be verified is deleted and not used, and the user is told once what was
// left unchanged: nothing, when it is the configuration; the program, when it is the program
// and the configuration was installed. Files the project signed are not interchangeable: each
// signature names which file it is, its version and, for the program, the machine.
TEST_F(UpdateTest, UnverifiedFilesAreNotUsed)
{
    const QString strProgramName = QString::fromStdString(CUpdateSource::ProgramName());
    const QString strMachine = QString::fromStdString(GetMachineName());
    const std::string strOtherMachine = GetMachineName() == "aarch64" ? "x86_64" : "aarch64";
    const QString strNothingChanged = QStringLiteral(
        "The update could not be verified: %1|Nothing was changed: the configuration file and "
        "the program are as they were.");
    const QString strProgramUnchanged = QStringLiteral(
        "The update could not be verified: %1|The configuration file was updated; the program "
        "was left as it was.");
    const auto ServeAs = [this](const QString& strFrom, const QString& strTo) {
        for (const char* pszSuffix : {"", ".minisig"}) {
            QFile::remove(strTo + pszSuffix);
            QFile::copy(strFrom + pszSuffix, strTo + pszSuffix);
        }
    };
    const QString strConfig = m_strServed + "Qordal.ini";
    const struct
    {
        const char* what;
        bool bProgram; // which file is spoilt
        std::function<void()> spoil;
        QString reason;
        // The configuration version the settings remember as installed.
        const char* installed = "";
    } cases[] = {
        {"configuration changed after signing", false,
         [&] { WriteAll(strConfig, NEW_CONFIG + "[Evil]\n"); },
         "Qordal.ini does not match its signature."},
        {"configuration signed by another key", false,
         [&] {
             Sign(s_stranger, strConfig, {"-t", "qordal-config 2"});
         },
         "Qordal.ini is signed by a key that this program does not trust."},
        {"configuration without signature", false, [&] { QFile::remove(strConfig + ".minisig"); },
         "the update server has no signature for Qordal.ini."},
        {"configuration signed with the default comment", false,
         [&] { Sign(s_trusted, strConfig, {}); },
         "the signature of Qordal.ini does not name it the configuration file."},
        {"the program served as the configuration", false,
         [&] { ServeAs(m_strServedProgram, strConfig); },
         "the signature of Qordal.ini does not name it the configuration file."},
        {"configuration older than the one installed", false, [] {},
         "Qordal.ini is version 2, older than the configuration file installed.", "2.1"},
        {"program changed after signing", true,
         [this] { WriteAll(m_strServedProgram, m_program + "evil"); },
         strProgramName + " does not match its signature."},
        {"program signed by another key", true,
         [this] {
             Sign(s_stranger, m_strServedProgram, {"-t", ProgramComment("1.1.0.2")});
         },
         strProgramName + " is signed by a key that this program does not trust."},
        {"program without signature", true,
         [this] { QFile::remove(m_strServedProgram + ".minisig"); },
         "the update server has no signature for " + strProgramName + "."},
        {"program of an older version", true,
         [this] {
             Sign(s_trusted, m_strServedProgram, {"-t", ProgramComment("1.1.0.0")});
         },
         strProgramName + " is version 1.1.0.0, older than the program running."},
        {"program signed without a version", true,
         [this] { Sign(s_trusted, m_strServedProgram, {}); },
         "the signature of " + strProgramName + " names no version of the program."},
        {"the configuration served as the program", true,
         [&] { ServeAs(strConfig, m_strServedProgram); },
         "the signature of " + strProgramName + " names no version of the program."},
        {"program for another machine", true,
         [&] {
             Sign(s_trusted, m_strServedProgram,
                  {"-t", ProgramComment("1.1.0.2", strOtherMachine)});
         },
         "the signature of " + strProgramName +
             " does not name it the program for this computer (" + strMachine + ")."},
        {"program signed for no machine", true,
         [this] {
             Sign(s_trusted, m_strServedProgram, {"-t", "qordal 1.1.0.2"});
         },
         "the signature of " + strProgramName +
             " does not name it the program for this computer (" + strMachine + ")."},
        {"program signature garbled", true,
         [this] { WriteAll(m_strServedProgram + ".minisig", "<html>Not here</html>\n"); },
         "the signature of " + strProgramName + " cannot be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.spoil();
        auto pServer = Serve();
        WriteSettings(pServer->Port(), QStringLiteral("/files/"));
        if (*c.installed)
            QSettings(SettingsPath(), QSettings::NativeFormat)
                .setValue(QStringLiteral("ConfigVersion"), QString::fromLatin1(c.installed));
        RunProgram();

        const QStringList log = Log();
        SCOPED_TRACE(log.join('\n').toStdString());
        EXPECT_EQ(
            LogOf(log, "message"),
            QStringList{(c.bProgram ? strProgramUnchanged : strNothingChanged).arg(c.reason)});
        EXPECT_EQ(LogOf(log, "download").size(), c.bProgram ? 4 : 2);
        ExpectNoRestart(c.bProgram ? NEW_CONFIG : OLD_CONFIG);
        // The version of a configuration that was installed is remembered, and only then.
        EXPECT_EQ(Settings().value(QStringLiteral("ConfigVersion")),
                  c.bProgram ? QStringLiteral("2") : QString::fromLatin1(c.installed));
        TearDown();
    }
}

// A configuration that could not be installed is not said to be: the user hears that nothing
// changed, and its version is not remembered.
TEST_F(UpdateTest, ConfigurationNotInstalledIsNotSaidToBe)
{
    // A folder in the configuration's place: no file can be renamed over it.
    ASSERT_TRUE(QFile::remove(m_strBase + "ini"));
    ASSERT_TRUE(QDir(m_strFolder).mkdir(QStringLiteral("qordal.ini")));
    WriteAll(m_strServedProgram, m_program + "evil");
    auto pServer = Serve();
    WriteSettings(pServer->Port(), QStringLiteral("/files/"));
    RunProgram();

    const QStringList log = Log();
    SCOPED_TRACE(log.join('\n').toStdString());
    // (The program's start may complain of the folder; that is not the update's word.)
    EXPECT_EQ(LogOf(log, "message").filter("The update could not be verified"),
              QStringList{"The update could not be verified: " +
                          QString::fromStdString(CUpdateSource::ProgramName()) +
                          " does not match its signature.|Nothing was changed: the configuration "
                          "file and the program are as they were."});
    EXPECT_TRUE(QFileInfo(m_strBase + "ini").isDir());
    EXPECT_FALSE(Settings().contains(QStringLiteral("ConfigVersion")));
    EXPECT_EQ(FolderFiles(), (QStringList{"qordal", "qordal.ini"}));
}

// A verified program that cannot be started here is reported and deleted, and the program
// goes on as it was.
TEST_F(UpdateTest, NewProgramThatCannotStartIsDeleted)
{
    WriteAll(m_strServedProgram, "not a program for any machine\n");
    ASSERT_TRUE(Sign(s_trusted, m_strServedProgram, {"-t", ProgramComment("1.1.0.2")}));
    auto pServer = Serve();
    WriteSettings(pServer->Port(), QStringLiteral("/files/"));
    RunProgram();

    const QStringList log = Log();
    SCOPED_TRACE(log.join('\n').toStdString());
    EXPECT_EQ(LogOf(log, "message"),
              QStringList{"The new program could not be started on this computer; it was "
                          "deleted and the program was left as it was."});
    ExpectNoRestart(NEW_CONFIG);
}

// A program given file capabilities loses them with the update (the new file has none): the
// user is told before the restart, with the command that gives them again.
TEST_F(UpdateTest, LostCapabilitiesAreToldBeforeTheRestart)
{
    QProcess setcap;
    setcap.start(QStringLiteral("setcap"), {QStringLiteral("cap_net_raw+ep"), m_strProgram});
    if (!setcap.waitForFinished(10000) || setcap.exitStatus() != QProcess::NormalExit ||
        setcap.exitCode() != 0)
        GTEST_SKIP() << "setcap is not allowed here";
    auto pServer = Serve();
    WriteSettings(pServer->Port(), QStringLiteral("/files/"));
    RunProgram();

    EXPECT_TRUE(Eventually([&] {
        return !LogOf(Log(), "window").filter("RESTART2").isEmpty() && ProgramsRunning().empty();
    })) << Log().join('\n').toStdString();
    const QStringList log = Log();
    SCOPED_TRACE(log.join('\n').toStdString());
    EXPECT_EQ(LogOf(log, "message"),
              QStringList{"The program has the file capabilities cap_net_raw+ep, which the new "
                          "program will not have: pings may fail after the restart.|To give "
                          "them to it, run:|sudo setcap cap_net_raw+ep '" +
                          m_strProgram + "'"});
    EXPECT_EQ(ReadAll(m_strProgram), m_program + "new");
}

// Failed and cancelled downloads: the download dialog's own report at most, nothing used.
TEST_F(UpdateTest, FailedAndCancelledDownloadsChangeNothing)
{
    // A server whose certificate names another host: refused, however well signed its files.
    {
        auto pServer = Serve("wrongname");
        WriteSettings(pServer->Port(), QStringLiteral("/files/"));
        RunProgram();
        const QStringList log = Log();
        SCOPED_TRACE(log.join('\n').toStdString());
        const QStringList messages = LogOf(log, "message");
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith("An error occurred connecting to the server, Error:"));
        EXPECT_EQ(LogOf(log, "download").size(), 1);
        ExpectNoRestart(OLD_CONFIG);
        TearDown();
    }
    // Cancel in the first download dialog: no second download, no word, no restart.
    {
        SetUp();
        auto pServer = Serve();
        WriteSettings(pServer->Port(), QStringLiteral("/slowfiles"));
        RunProgram(QStringLiteral("cancel-first"));
        const QStringList log = Log();
        SCOPED_TRACE(log.join('\n').toStdString());
        EXPECT_TRUE(LogOf(log, "message").isEmpty());
        EXPECT_EQ(LogOf(log, "download"),
                  QStringList{"1 CHttpDownloadDlg Qordal.ini from 127.0.0.1"});
        ExpectNoRestart(OLD_CONFIG);
    }
}

// Without an update server there is nothing to update from: Update now stays disabled and says
// why.
TEST_F(UpdateTest, NoServerNoUpdate)
{
    if (*QORDAL_UPDATE_URL != '\0')
        GTEST_SKIP() << "built with an update URL";
    RunProgram();
    EXPECT_EQ(LogOf(Log(), "update"),
              QStringList{"enabled=0 tip=This build has no update server."});
    ExpectNoRestart(OLD_CONFIG, false);
}
