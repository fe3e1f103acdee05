// Runs with download rows: the section's test file fetched over HTTP or FTP from servers the test
// starts, the result line, and the temporary file.
#include "support/QordalDlgFixture.h"

#include "core/history/History.h"
#include "core/measure/DownloadTarget.h"
#include "core/measure/IcmpPinger.h"
#include "core/output/ResultLines.h"
#include "gui/transfer/TransferDlgBase.h"
#include "support/TestProcess.h"
#include "support/TransferTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <iostream>
#include <memory>
#include <regex>

namespace {

constexpr DWORD GREEN = ROW_COLOR_SUCCEEDED;
constexpr DWORD RED = ROW_COLOR_FAILED;
constexpr DWORD GREY = ROW_COLOR_SKIPPED;

std::unique_ptr<CTestProcess> Start(const QString& strScript, const QStringList& args)
{
    std::unique_ptr<CTestProcess> pServer(CTestProcess::StartServer(strScript, args));
    EXPECT_TRUE(pServer->WaitReady()) << pServer->Output().toStdString();
    return pServer;
}

} // namespace

class DownloadRun : public CQordalDlgFixture
{
protected:
    void SetUp() override
    {
        CQordalDlgFixture::SetUp();
        Store("AutoDial", 0);
        Store("Ping", 1);
        ASSERT_TRUE(m_ftpRoot.isValid());
        WriteFile(m_ftpRoot.path().toStdString() + "/test.bin", std::string(50000, 'q'));
        m_pHttp = Start("http_server.py", {"--user", "hu", "--password", "hp"});
        m_pFtp = Start("ftp_server.py", {m_ftpRoot.path(), "--user", "fu", "--password", "fp"});
    }

    std::string HttpUrl(const std::string& strPath) const
    {
        return "http://127.0.0.1:" + std::to_string(m_pHttp->Port()) + strPath;
    }
    std::string FtpHost() const { return "127.0.0.1:" + std::to_string(m_pFtp->Port()); }
    std::string TempPath() const { return m_strProgram + ".tmp"; }

    static void WriteFile(const std::string& strPath, const std::string& strContents)
    {
        std::ofstream(strPath, std::ios::binary) << strContents;
    }

    // The download record of the window's last run, as the history keeps it.
    CDownloadRecord LastDownload() const
    {
        CDownloadRecord last;
        std::int64_t nSkipped = 0;
        std::string strError;
        EXPECT_TRUE(ReadHistory(
            HistoryPathForLog(LogPath()), CHistoryFilter(),
            [&](const CHistoryRun& run) {
                for (const CRunMeasurement& measurement : run.report.measurements)
                    if (!measurement.bPing)
                        last = measurement.download;
                return true;
            },
            nSkipped, strError))
            << strError;
        return last;
    }

    QTemporaryDir m_ftpRoot;
    std::unique_ptr<CTestProcess> m_pHttp;
    std::unique_ptr<CTestProcess> m_pFtp;
};

// All four rows: the Bezeq target pings this machine and downloads over HTTP, the ISP over FTP,
// each with its section's credentials; a file that has the temporary file's name is never
// touched (it might be a link to another file), and the downloads leave nothing behind.
TEST_F(DownloadRun, AllFourMeasurements)
{
    if (CIcmpPinger::SocketKind() == EIcmpSocketKind::None)
        GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    WriteIni("[Bezeq]\nServer=127.0.0.1\nDownload=" + HttpUrl("/auth/300000") +
             "\nUsername=hu\nPassword=hp\n"
             "[Provider]\nServer=127.0.0.1\nDownload=ftp://" +
             FtpHost() + "\nFilename=/test.bin\nUsername=fu\nPassword=fp\n");
    WriteFile(TempPath(), "left from an earlier run");
    Store("ISP", "Provider");
    auto pDlg = Open();

    ASSERT_TRUE(RunToEnd(*pDlg));
    EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{GREEN, GREEN, GREEN, GREEN}));
    const std::string strRate = R"((\d+ Bytes/Sec|\d+\.\d\d KB/Sec|\d+ KB/Sec))";
    const std::string strResults = pDlg->m_strResults;
    EXPECT_TRUE(std::regex_match(
        strResults, std::regex(R"(\[Bezeq\] Ping to 127\.0\.0\.1 at \d+ms\n)"
                               R"(\[Bezeq\] Average ping to 127\.0\.0\.1 at \d+ms\n)"
                               R"(\[Bezeq\] File "http://127\.0\.0\.1:\d+/auth/300000" at )" +
                               strRate + "\n" +
                               R"(\[Provider\] Ping to 127\.0\.0\.1 at \d+ms\n)"
                               R"(\[Provider\] Average ping to 127\.0\.0\.1 at \d+ms\n)"
                               R"(\[Provider\] File "ftp://127\.0\.0\.1:\d+/test\.bin" at )" +
                               strRate + "\n")))
        << strResults;
    EXPECT_NE(ReadLog().find(strResults), std::string::npos) << ReadLog();
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_TRUE(CScriptedServices::Current().Prompts().empty());
    EXPECT_EQ(ReadFile(TempPath()), "left from an earlier run");
    EXPECT_EQ(QDir(QFileInfo(QString::fromStdString(TempPath())).path())
                  .entryList(QDir::Files | QDir::Hidden | QDir::System)
                  .filter(QStringLiteral(".qordal-"))
                  .size(),
              0);
}

// A rate line of a completed transfer: a measured figure, never a "0 Bytes/Sec" for a transfer
// too fast to sample.
const std::string kMeasured = R"( at ([1-9]\d* Bytes/Sec|\d+\.\d\d KB/Sec|[1-9]\d* KB/Sec)\n)";

// Which dialog a Download value selects.
TEST_F(DownloadRun, DownloadValues)
{
    struct Case
    {
        const char* name;
        std::string strDownload;
        std::string strFilename;
        DWORD nColor;
        std::string strError; // the message box after a failed transfer; none: no test at all
    } cases[] = {
        {"http in capitals", "HTTP://127.0.0.1:" + std::to_string(m_pHttp->Port()) + "/size/700",
         "", GREEN, ""},
        {"ftp in mixed case", "Ftp://" + FtpHost(), "/test.bin", GREEN, ""},
        {"a secure URL is measured", "https://127.0.0.1:1/x", "", RED,
         "An error occurred connecting to the server, Error:12029"},
        {"another scheme is no test", "gopher://127.0.0.1/x", "", RED, ""},
        {"a bare host is no test", "127.0.0.1", "", RED, ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedServices::Current().Reset();
        WriteIni("[Bezeq]\nDownload=" + c.strDownload + "\nFilename=" + c.strFilename +
                 "\nUsername=fu\nPassword=fp\n");
        auto pDlg = Open();
        CheckRows(*pDlg, 2);
        ASSERT_TRUE(RunToEnd(*pDlg));
        // After a success the scan greys the unchecked rows behind; a failure ends it at once.
        const DWORD nAfter = c.nColor == GREEN ? GREY : 0;
        EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{GREY, c.nColor, nAfter, nAfter}));
        if (c.nColor == GREEN) {
            EXPECT_TRUE(std::regex_match(
                pDlg->m_strResults,
                std::regex(R"(\[Bezeq\] File ")" +
                           QRegularExpression::escape(
                               QString::fromStdString(c.strDownload + c.strFilename))
                               .toStdString() +
                           "\"" + kMeasured)))
                << pDlg->m_strResults;
            EXPECT_TRUE(MessageTexts().empty());
        } else if (!c.strError.empty()) {
            EXPECT_EQ(pDlg->m_strResults, "[Bezeq] File \"" + c.strDownload + "\" - Error\n");
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.strError});
        } else {
            EXPECT_EQ(pDlg->m_strResults, "");
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No results"});
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(TempPath())));
    }
}

// How a download measurement ended decides the row, the run and the line: only a completed
// transfer is a result; a failure or a cancel is logged as what it was and ends the run.
TEST_F(DownloadRun, Outcomes)
{
    // The server throttles in bursts: the first 64 KiB come at once, the rest after a pause.
    WriteFile(m_ftpRoot.path().toStdString() + "/slow.bin", std::string(100000, 's'));
    auto pSlowFtp = Start("ftp_server.py", {m_ftpRoot.path(), "--user", "fu", "--password", "fp",
                                            "--throttle", "20000"});
    const std::string strSlowFtp = "ftp://127.0.0.1:" + std::to_string(pSlowFtp->Port());
    // A port that was free a moment ago: nothing listens there, so connecting is refused.
    int nClosedPort = 0;
    {
        const CSilentListener probe;
        nClosedPort = probe.Port();
    }
    const std::string strClosed = "127.0.0.1:" + std::to_string(nClosedPort);
    enum ECancel { None, Button, Escape, CloseBox };
    const std::string strError = " - Error\n";
    const std::string strCancelled = " - Cancelled\n";
    struct Case
    {
        const char* name;
        std::string strDownload;
        std::string strFilename;
        std::string strPassword;
        ECancel cancel;
        std::string strEnd; // the line's end: kMeasured (a pattern), " - Error" or " - Cancelled"
        std::string strMessage; // the start of the dialog's one message, if any
    } cases[] = {
        {"http, slow", HttpUrl("/slow/30000/15000"), "", "", None, kMeasured, ""},
        {"http, within the first second", HttpUrl("/size/20000"), "", "", None, kMeasured, ""},
        {"http 404", HttpUrl("/status/404"), "", "", None, strError,
         "Failed to receive a valid HTTP response from the server"},
        {"http, connection refused", "http://" + strClosed + "/x", "", "", None, strError,
         "An error occurred connecting to the server, Error:12029"},
        {"http, log-in refused", HttpUrl("/auth/1000"), "", "wrong", None, strError,
         "Failed to receive a valid HTTP response from the server"},
        {"http, cancelled", HttpUrl("/slow/200000/20000"), "", "", Button, strCancelled, ""},
        {"http, closed", HttpUrl("/slow/200000/20000"), "", "", CloseBox, strCancelled, ""},
        {"ftp, slow", strSlowFtp, "/slow.bin", "fp", None, kMeasured, ""},
        {"ftp, within the first second", "ftp://" + FtpHost(), "/test.bin", "fp", None, kMeasured,
         ""},
        {"ftp 550", "ftp://" + FtpHost(), "/missing.bin", "fp", None, strError,
         "An error occurred while attempting to open the specified remote file, Error:\n550 "},
        {"ftp, connection refused", "ftp://" + strClosed, "/test.bin", "fp", None, strError,
         "An error occurred connecting to the server, Error:12029"},
        {"ftp, log-in refused", "ftp://" + FtpHost(), "/test.bin", "wrong", None, strError,
         "An error occurred connecting to the server, Error:\n530 "},
        {"ftp, cancelled", strSlowFtp, "/slow.bin", "fp", Escape, strCancelled, ""},
    };
    // The provider's section has nothing to download, so its row after the Bezeq one fails
    // without a line: it shows whether the run went on.
    Store("ISP", "Provider");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedServices::Current().Reset();
        const bool bFtp = c.strDownload.rfind("ftp", 0) == 0;
        WriteIni("[Bezeq]\nDownload=" + c.strDownload + "\nFilename=" + c.strFilename +
                 "\nUsername=" + (bFtp ? "fu" : "hu") +
                 "\nPassword=" + (c.strPassword.empty() ? "hp" : c.strPassword) + "\n[Provider]\n");
        auto pDlg = Open();
        CheckRows(*pDlg, 2 | 8);
        // The cancel reaches the transfer dialog once its data moves.
        QTimer poll;
        if (c.cancel != None) {
            QObject::connect(&poll, &QTimer::timeout, [&] {
                for (QWidget* pWidget : QApplication::topLevelWidgets()) {
                    auto* pTransfer = qobject_cast<CTransferDlgBase*>(pWidget);
                    if (!pTransfer || !pTransfer->isVisible() ||
                        ControlText(pTransfer, IDC_STATUS) != "Retrieving the file")
                        continue;
                    poll.stop();
                    if (c.cancel == Button)
                        FindControl<QPushButton>(pTransfer, IDCANCEL)->click();
                    else if (c.cancel == Escape)
                        QTest::keyClick(pTransfer, Qt::Key_Escape);
                    else
                        pTransfer->close();
                }
            });
            poll.start(5);
        }
        ASSERT_TRUE(RunToEnd(*pDlg));
        const bool bCompleted = c.strEnd == kMeasured;
        const DWORD nEnded = c.cancel != None ? ROW_COLOR_CANCELLED : RED;
        // A failed or cancelled row ends the run: the ISP row after it is never reached.
        EXPECT_EQ(RowColors(*pDlg),
                  (std::vector<DWORD>{GREY, bCompleted ? GREEN : nEnded, bCompleted ? GREY : 0u,
                                      bCompleted ? RED : 0u}));
        const std::string strFile = c.strDownload + c.strFilename;
        const std::string strLinePattern =
            R"(\[Bezeq\] File ")" +
            QRegularExpression::escape(QString::fromStdString(strFile)).toStdString() + "\"" +
            (bCompleted
                 ? kMeasured
                 : QRegularExpression::escape(QString::fromStdString(c.strEnd)).toStdString());
        EXPECT_TRUE(std::regex_match(pDlg->m_strResults, std::regex(strLinePattern)))
            << pDlg->m_strResults;
        EXPECT_NE(ReadLog().find(pDlg->m_strResults), std::string::npos);
        const std::vector<std::string> messages = MessageTexts();
        if (c.strMessage.empty()) {
            EXPECT_TRUE(messages.empty()) << messages.front();
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].substr(0, c.strMessage.size()), c.strMessage);
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(TempPath())));
    }
}

// The FTP transfer of a measurement runs in passive mode: a server that refuses active data
// connections still serves it. And a Download value of a bare host means that host's port 21.
TEST_F(DownloadRun, FtpIsPassiveAndABareHostMeansPort21)
{
    auto pPassiveOnly = Start(
        "ftp_server.py", {m_ftpRoot.path(), "--user", "fu", "--password", "fp", "--no-active"});
    std::unique_ptr<CTestProcess> pPort21(CTestProcess::StartServer(
        "ftp_server.py", {m_ftpRoot.path(), "--user", "fu", "--password", "fp", "--address",
                          "127.0.0.2", "--port", "21"}));
    const bool bPort21 = pPort21->WaitReady();
    const struct
    {
        const char* name;
        std::string strDownload;
    } cases[] = {
        {"passive only", "ftp://127.0.0.1:" + std::to_string(pPassiveOnly->Port())},
        {"bare host", "ftp://127.0.0.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.strDownload == "ftp://127.0.0.2" && !bPort21) {
            std::cout << "skipped: no server could listen on 127.0.0.2:21 (needs root): "
                      << pPort21->Output().toStdString() << "\n";
            continue;
        }
        CScriptedServices::Current().Reset();
        WriteIni("[Bezeq]\nDownload=" + c.strDownload +
                 "\nFilename=/test.bin\nUsername=fu\nPassword=fp\n");
        auto pDlg = Open();
        CheckRows(*pDlg, 2);
        ASSERT_TRUE(RunToEnd(*pDlg));
        EXPECT_EQ(RowColors(*pDlg)[1], GREEN);
        EXPECT_TRUE(std::regex_match(
            pDlg->m_strResults, std::regex(R"(\[Bezeq\] File ")" +
                                           QRegularExpression::escape(
                                               QString::fromStdString(c.strDownload + "/test.bin"))
                                               .toStdString() +
                                           "\"" + kMeasured)))
            << pDlg->m_strResults;
        EXPECT_TRUE(MessageTexts().empty());
    }
}

// A download over several connections is one transfer to the window: its dialog's bar shows
// all their bytes (one connection's would stop at a third), and its Cancel ends every one.
TEST_F(DownloadRun, SeveralConnectionsShowAsOneTransfer)
{
    for (const bool bCancel : {false, true}) {
        SCOPED_TRACE(bCancel ? "cancelled" : "completed");
        CScriptedServices::Current().Reset();
        // Three parts of 100,000 bytes, each taking a second.
        WriteIni("[Bezeq]\nDownload=" +
                 HttpUrl(bCancel ? "/parts/3000000?bps=100000" : "/parts/300000?bps=100000") +
                 "\nStreams=3\n");
        auto pDlg = Open();
        CheckRows(*pDlg, 2);
        int nMostPercent = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* pWidget : QApplication::topLevelWidgets()) {
                auto* pTransfer = qobject_cast<CTransferDlgBase*>(pWidget);
                if (!pTransfer || !pTransfer->isVisible())
                    continue;
                const auto* pBar = pTransfer->findChild<QProgressBar*>();
                if (pBar && pBar->maximum() > 0)
                    nMostPercent = std::max(nMostPercent, pBar->value() * 100 / pBar->maximum());
                if (bCancel && nMostPercent > 0) {
                    poll.stop();
                    FindControl<QPushButton>(pTransfer, IDCANCEL)->click();
                }
            }
        });
        poll.start(5);
        ASSERT_TRUE(RunToEnd(*pDlg));
        EXPECT_EQ(RowColors(*pDlg)[1], bCancel ? ROW_COLOR_CANCELLED : GREEN);
        if (!bCancel) {
            // More than two of the three could bring (the dialog may close before the last).
            EXPECT_GT(nMostPercent, 67);
            EXPECT_EQ(LastDownload().streamBytes,
                      (std::vector<std::uint64_t>{100000, 100000, 100000}));
            EXPECT_TRUE(std::regex_match(pDlg->m_strResults,
                                         std::regex(R"(\[Bezeq\] File ".*")" + kMeasured)))
                << pDlg->m_strResults;
        } else {
            EXPECT_EQ(pDlg->m_strResults.substr(pDlg->m_strResults.size() - 13), " - Cancelled\n");
        }
        EXPECT_TRUE(MessageTexts().empty());
    }
}

// A timed download fetches a small file again and again for its second, and the window shows it
// as one transfer: its dialog opens once, and the figure counts every fetch within the second.
TEST_F(DownloadRun, TimedDownloadIsOneTransfer)
{
    WriteIni("[Bezeq]\nDownload=" + HttpUrl("/size/20000") + "\nDuration=1\n");
    auto pDlg = Open();
    CheckRows(*pDlg, 2);
    int nOpened = 0;
    bool bShown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        bool bNow = false;
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (auto* pTransfer = qobject_cast<CTransferDlgBase*>(pWidget))
                bNow = bNow || pTransfer->isVisible();
        nOpened += bNow && !bShown ? 1 : 0;
        bShown = bNow;
    });
    poll.start(1);
    ASSERT_TRUE(RunToEnd(*pDlg));
    EXPECT_EQ(RowColors(*pDlg)[1], GREEN);
    EXPECT_EQ(nOpened, 1);
    const CDownloadRecord download = LastDownload();
    EXPECT_GT(download.nBytes, 20000u);
    EXPECT_LE(download.nMicroseconds, 1000000u);
    EXPECT_TRUE(
        std::regex_match(pDlg->m_strResults, std::regex(R"(\[Bezeq\] File ".*")" + kMeasured)))
        << pDlg->m_strResults;
    EXPECT_TRUE(MessageTexts().empty());
}

// A failed measurement after a good one: the good one's line stays in the log.
TEST_F(DownloadRun, LinesBeforeAFailureAreLogged)
{
    WriteIni("[Bezeq]\nDownload=" + HttpUrl("/size/3000") +
             "\n[Provider]\nDownload=" + HttpUrl("/status/500") + "\n");
    Store("ISP", "Provider");
    auto pDlg = Open();
    CheckRows(*pDlg, 2 | 8);
    ASSERT_TRUE(RunToEnd(*pDlg));
    EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{GREY, GREEN, GREY, RED}));
    EXPECT_TRUE(std::regex_match(
        pDlg->m_strResults,
        std::regex(R"(\[Bezeq\] File "http://127\.0\.0\.1:\d+/size/3000")" + kMeasured +
                   R"(\[Provider\] File "http://127\.0\.0\.1:\d+/status/500" - Error\n)")))
        << pDlg->m_strResults;
    EXPECT_NE(ReadLog().find(pDlg->m_strResults), std::string::npos);
}

TEST(DownloadTarget, FtpServerAndPort)
{
    struct Case
    {
        const char* pszServer;
        const char* pszHost;
        INTERNET_PORT nPort;
    } cases[] = {
        {"ftp.example.net", "ftp.example.net", 21},
        {"ftp.example.net:2121", "ftp.example.net", 2121},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        // Not a port: kept as the host, which then fails to resolve as such.
        {"host:0", "host:0", 21},
        {"host:65536", "host:65536", 21},
        {"host:21x", "host:21x", 21},
        {"host:", "host:", 21},
        // IPv6: only a bracketed address has a port.
        {"::1", "::1", 21},
        {"2001:db8::21", "2001:db8::21", 21},
        {"[::1]", "::1", 21},
        {"[::1]:2121", "::1", 2121},
        {"[::1]:x", "[::1]:x", 21},
        {"[::1", "[::1", 21},
    };
    for (const Case& c : cases) {
        std::string strHost;
        INTERNET_PORT nPort = 21;
        SplitFtpServer(c.pszServer, strHost, nPort);
        EXPECT_EQ(strHost, c.pszHost) << c.pszServer;
        EXPECT_EQ(nPort, c.nPort) << c.pszServer;
    }
    EXPECT_TRUE(HasScheme("FtP://x", "ftp://"));
    EXPECT_FALSE(HasScheme("ftp:/", "ftp://"));
}

TEST(ResultLines, DownloadLineAndRates)
{
    struct Case
    {
        double dblRate;
        const char* pszText;
    } cases[] = {
        {0.0, "0 Bytes/Sec"},  {0.5, "512 Bytes/Sec"},   {0.999, "1023 Bytes/Sec"},
        {1.0, "1.00 KB/Sec"},  {3.14159, "3.14 KB/Sec"}, {10.0, "10 KB/Sec"},
        {123.6, "124 KB/Sec"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatRate(c.dblRate), c.pszText) << c.dblRate;
}
