// Transfers that last a few seconds, so the rate and the time left are sampled and shown.
#include "support/TransferTestSupport.h"

#include "core/resources/Resource.h"
#include "gui/transfer/FTPTransferDlg.h"
#include "gui/transfer/HttpDownloadDlg.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// anchoredPattern requires the whole text to match, so text before or after the expected form
// fails.
bool Matches(const std::string& strText, const QString& strPattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(strPattern))
        .match(QString::fromStdString(strText))
        .hasMatch();
}

// strSizeText is a pattern for the total size in KB, for example 40000 / 1024 = 39.06, shown as
// 39.1 KB.
void ExpectRateAndTimeLeftShown(const CTransferDlgBase& dlg, const QString& strSizeText)
{
    EXPECT_GT(dlg.Result().dblRate, 0.0);
    const std::string strRate = ControlText(&dlg, IDC_RATE);
    // A whole number with an optional two decimals, in KB or Bytes per second, for example '12.34
    // KB/Sec'.
    EXPECT_TRUE(Matches(strRate, R"(\d+(\.\d\d)? (KB|Bytes)/Sec)")) << strRate;
    const std::string strLeft = ControlText(&dlg, IDC_TIMELEFT);
    // For example '3 sec (12.3 KB of 39.1 KB copied)', with the total taken from strSizeText.
    EXPECT_TRUE(Matches(strLeft, R"(\d+ sec \(\d+\.\d KB of )" + strSizeText + R"( copied\))"))
        << strLeft;
}

TEST(TransferRate, SlowHttpBody)
{
    CScriptedServices::Current().Reset();
    QTemporaryDir dir;
    auto pServer = StartServer("http_server.py");
    CHttpDownloadDlg dlg;
    dlg.m_nAccessType = 1;
    dlg.m_strUrl = "http://127.0.0.1:" + std::to_string(pServer->Port()) + "/slow/40000/16000";
    dlg.m_strLocalFile = dir.filePath("slow.bin").toStdString();
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(FileContents(dlg.m_strLocalFile), Pattern(0, 40000));
    // 40000 bytes / 1024 = 39.06, which the dialog rounds to 39.1 KB.
    ExpectRateAndTimeLeftShown(dlg, R"(39\.1 KB)");
}

// The rate limit holds a fast server back, long enough for the display to refresh.
TEST(TransferRate, ThrottledFtpTransfers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("root"));
    WriteFile(dir.filePath("root/data.bin").toStdString(), Pattern(0, 60000));
    auto pServer =
        StartServer("ftp_server.py", {dir.filePath("root"), "--user", "ann", "--password", "pw"});
    for (const bool bDownload : {true, false}) {
        CScriptedServices::Current().Reset();
        CFTPTransferDlg dlg;
        dlg.m_bDownload = bDownload;
        dlg.m_strServer = "127.0.0.1";
        dlg.m_nPort = static_cast<INTERNET_PORT>(pServer->Port());
        dlg.m_strUserName = "ann";
        dlg.m_strPassword = "pw";
        dlg.m_bPassive = true;
        dlg.m_bPromptOverwrite = false;
        dlg.m_strRemoteFile = bDownload ? "data.bin" : "up.bin";
        // An upload reads the server's own data.bin from disk, and the server writes up.bin next
        // to it in root.
        dlg.m_strLocalFile = dir.filePath("root/data.bin").toStdString();
        if (bDownload)
            dlg.m_strLocalFile = dir.filePath("down.bin").toStdString();
        dlg.m_bUsePreconfig = false; // direct, whatever proxy the environment names
        // At 25 KB per second, as the 5.0 limit elsewhere gives 14 s for 70000 bytes, 60000 bytes
        // take 2.4 s, long enough for samples to be taken.
        dlg.m_dblRateLimit = 25.0;
        EXPECT_EQ(dlg.DoModal(), IDOK) << bDownload;
        EXPECT_EQ(FileContents(bDownload ? dlg.m_strLocalFile
                                         : dir.filePath("root/up.bin").toStdString()),
                  Pattern(0, 60000));
        // 60000 / 1024 = 58.59, shown as 58.6 KB.
        ExpectRateAndTimeLeftShown(dlg, R"(58\.6 KB)");
        EXPECT_TRUE(CScriptedServices::Current().Messages().empty());
    }
}

} // namespace
