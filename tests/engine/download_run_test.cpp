// Runs with download rows: the section's test file fetched over HTTP or FTP from servers the test
// starts, the result line, and the temporary file.
#include "mainwnd/QordalDlgFixture.h"

#include "engine/IcmpPinger.h"
#include "engine/ResultLines.h"
#include "support/TestProcess.h"

#include <QDir>
#include <memory>
#include <regex>

namespace {

// Colours the dialog gives measured, failed and skipped rows. An expected colour of 0 means the
// run never reached that row.
constexpr DWORD GREEN = ROW_COLOR_SUCCEEDED;
constexpr DWORD RED = ROW_COLOR_FAILED;
constexpr DWORD GREY = ROW_COLOR_SKIPPED;

// Starts a helper server script and waits for it to report ready. If it does not, the server's
// output is attached to the failure.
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
    // AutoDial is stored as 0 and Ping as 1 before any dialog opens. The FTP root gets a
    // 50000-byte test.bin before the servers start, and each server demands the user and password
    // that the sections name.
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

    // Built on the port the running HTTP server reports, so no test assumes a fixed port.
    std::string HttpUrl(const std::string& strPath) const
    {
        return "http://127.0.0.1:" + std::to_string(m_pHttp->Port()) + strPath;
    }
    std::string FtpHost() const { return "127.0.0.1:" + std::to_string(m_pFtp->Port()); }
    // The download's temporary file sits at the program path with ".tmp" appended; tests check
    // that it is gone after each run.
    std::string TempPath() const { return m_strProgram + ".tmp"; }

    static void WriteFile(const std::string& strPath, const std::string& strContents)
    {
        // Binary mode keeps the bytes as given; the unnamed stream flushes and closes at the end
        // of the statement.
        std::ofstream(strPath, std::ios::binary) << strContents;
    }

    QTemporaryDir m_ftpRoot;
    std::unique_ptr<CTestProcess> m_pHttp;
    std::unique_ptr<CTestProcess> m_pFtp;
};

// All four rows: the Bezeq target pings this machine and downloads over HTTP, the ISP over FTP,
// each with its section's credentials; a temporary file left from an earlier run is replaced
// without a question and none is left behind.
TEST_F(DownloadRun, AllFourMeasurements)
{
    // Ping rows need an ICMP socket, and every row runs here.
    if (CIcmpPinger::SocketKind() == EIcmpSocketKind::None)
        GTEST_SKIP() << "no ICMP socket: ping_group_range excludes us and we lack CAP_NET_RAW";
    WriteIni("[Bezeq]\nServer=127.0.0.1\nDownload=" + HttpUrl("/auth/300000") +
             "\nUsername=hu\nPassword=hp\n"
             "[Provider]\nServer=127.0.0.1\nDownload=ftp://" +
             FtpHost() + "\nFilename=/test.bin\nUsername=fu\nPassword=fp\n");
    // A stale temporary file; the checks below expect no prompt about it and no file afterwards.
    WriteFile(TempPath(), "left from an earlier run");
    Store("ISP", "Provider");
    auto pDlg = Open();

    ASSERT_TRUE(RunToEnd(*pDlg));
    EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{GREEN, GREEN, GREEN, GREEN}));
    // Any of the three forms FormatRate produces is accepted, because the measured speed varies
    // between runs.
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
    // The same result lines must also appear in the log file.
    EXPECT_NE(ReadLog().find(strResults), std::string::npos) << ReadLog();
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_TRUE(CScriptedServices::Current().Prompts().empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(TempPath())));
}

// Which dialog a Download value selects, and what a failed transfer still reports.
TEST_F(DownloadRun, DownloadValues)
{
    struct Case
    {
        const char* name;
        std::string strDownload;
        std::string strFilename;
        DWORD nColor;
        std::string strLine; // empty: no line, the run ends with "No results"
        std::vector<std::string> messages;
    } cases[] = {
        {"http in capitals",
         "HTTP://127.0.0.1:" + std::to_string(m_pHttp->Port()) + "/size/700",
         "",
         GREEN,
         "",
         {}},
        {"ftp in mixed case", "Ftp://" + FtpHost(), "/test.bin", GREEN, "", {}},
        {"a failed transfer still gives a line",
         HttpUrl("/status/404"),
         "",
         GREEN,
         "",
         {"Failed to receive a valid HTTP response from the server"}},
        {"a secure URL is no test", "https://127.0.0.1/x", "", RED, "", {"No results"}},
        {"a bare host is no test", "127.0.0.1", "", RED, "", {"No results"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.nColor == GREEN)
            c.strLine = "[Bezeq] File \"" + c.strDownload + c.strFilename + "\" at 0 Bytes/Sec\n";
        // Clears the messages and prompts of the previous case, so MessageTexts compares only this
        // run's.
        CScriptedServices::Current().Reset();
        WriteIni("[Bezeq]\nDownload=" + c.strDownload + "\nFilename=" + c.strFilename +
                 "\nUsername=fu\nPassword=fp\n");
        auto pDlg = Open();
        // Mask 2 checks only the second row, the Bezeq download; row 0 stays unchecked and turns
        // grey.
        CheckRows(*pDlg, 2);
        ASSERT_TRUE(RunToEnd(*pDlg));
        // After a success the scan greys the unchecked rows behind; a failure ends it at once.
        const DWORD nAfter = c.nColor == GREEN ? GREY : 0;
        EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{GREY, c.nColor, nAfter, nAfter}));
        EXPECT_EQ(pDlg->m_strResults, c.strLine);
        EXPECT_EQ(MessageTexts(), c.messages);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(TempPath())));
    }
}

// Rates are in KB/Sec. Below 1 they print as whole bytes: 0.999 × 1024 = 1022.976, which rounds to
// 1023. At 1.0 and 3.14159 they show two decimals, and at 10.0 and 123.6 whole KB, with 124 for
// the latter.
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
    // The download line puts the section in brackets, quotes the URL and formats the rate as
    // FormatRate does.
    EXPECT_EQ(FormatDownloadLine("Bezeq", "ftp://host/pub/test.bin", 3.14159),
              "[Bezeq] File \"ftp://host/pub/test.bin\" at 3.14 KB/Sec\n");
}
