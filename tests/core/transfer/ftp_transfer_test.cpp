// The FTP transfer without a window, against the test server: what it asks, what it reports,
// what it leaves on disk at either end.

#include "support/RecordingEvents.h"
#include "support/TransferCoreSupport.h"

#include "core/transfer/ftp/FtpTransfer.h"

#include <cstdio>

namespace {

class FtpTransfer : public CFtpTransferTest
{
protected:
    // A run as its owner makes it: Prepare, and the transfer when it could start.
    static CTransferResult Run(CFtpTransferSettings& settings, CRecordingEvents& events,
                               const std::atomic<bool>& bAbort = g_bNoAbort)
    {
        CFtpTransfer transfer(settings, events, bAbort);
        if (transfer.Prepare())
            transfer.Transfer();
        return transfer.Result();
    }
};

// Passive and active data connections; the local file is replaced without a question. A fast
// transfer takes no rate sample: nothing is shown, and the result holds the whole average.
TEST_F(FtpTransfer, DownloadsInBothModes)
{
    auto pServer = Server();
    for (const bool bPassive : {true, false}) {
        SCOPED_TRACE(bPassive ? "passive" : "active");
        WriteFile(LocalPath(), "older contents");
        CFtpTransferSettings settings = Settings(pServer->Port(), "data.bin", LocalPath());
        settings.m_bPassive = bPassive;
        CRecordingEvents events;
        CFtpTransfer transfer(settings, events, g_bNoAbort);
        ASSERT_TRUE(transfer.Prepare());
        EXPECT_EQ(transfer.FileLine(), "data.bin from 127.0.0.1");
        transfer.Transfer();
        const CTransferResult& result = transfer.Result();
        EXPECT_EQ(result.outcome, ETransferOutcome::Completed);
        EXPECT_EQ(result.strError, "");
        EXPECT_EQ(result.nBytes, 70000u);
        EXPECT_GT(result.dblRate, 0.0);
        EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 70000));
        EXPECT_TRUE(events.m_overwriteQuestions.empty());
        ASSERT_FALSE(events.m_percentages.empty());
        EXPECT_EQ(events.m_percentages.front(), 1); // 0% is never shown
        EXPECT_EQ(events.m_percentages.back(), 100);
        EXPECT_EQ(events.m_nRates, 0u);
        EXPECT_EQ(events.m_nTimeLeft, 0u);
    }
}

TEST_F(FtpTransfer, StatusLineFollowsTheSession)
{
    auto pServer = Server();
    for (const bool bDownload : {true, false}) {
        SCOPED_TRACE(bDownload ? "download" : "upload");
        WriteFile(LocalPath(), "x");
        CFtpTransferSettings settings =
            Settings(pServer->Port(), bDownload ? "data.bin" : "up.bin", LocalPath());
        settings.m_bDownload = bDownload;
        CRecordingEvents events;
        EXPECT_EQ(Run(settings, events).outcome, ETransferOutcome::Completed);
        const std::vector<std::string> expected = {
            "Connecting to 127.0.0.1", "Connected to 127.0.0.1", "Getting file information",
            bDownload ? "Retrieving the file" : "Uploading the file"};
        EXPECT_EQ(events.Statuses(), expected);
        EXPECT_EQ(events.m_nAnimations, 1u);
    }
}

TEST_F(FtpTransfer, ReplaceQuestions)
{
    auto pServer = Server();
    const struct
    {
        bool bDownload;
        bool bReplace;
        std::string question; // %1: the local path for a download, the remote name for an upload
    } cases[] = {
        {true, false, LocalPath()},
        {true, true, LocalPath()},
        {false, false, "data.bin"},
        {false, true, "data.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bDownload ? "download" : "upload") +
                     (c.bReplace ? " yes" : " no"));
        WriteFile(RemotePath("data.bin"), Pattern(0, 70000));
        WriteFile(LocalPath(), "local");
        CFtpTransferSettings settings = Settings(pServer->Port(), "data.bin", LocalPath());
        settings.m_bDownload = c.bDownload;
        settings.m_bPromptOverwrite = true;
        CRecordingEvents events;
        events.m_overwriteAnswers = {c.bReplace};
        const CTransferResult result = Run(settings, events);
        EXPECT_EQ(events.m_overwriteQuestions,
                  std::vector<std::string>{"The file '" + c.question +
                                           "' already exists.\nDo you want to replace it?"});
        // A declined replace is a failure without a text: nothing more to report.
        EXPECT_EQ(result.outcome,
                  c.bReplace ? ETransferOutcome::Completed : ETransferOutcome::Failed);
        EXPECT_EQ(result.strError, "");
        const std::string strDestination = c.bDownload ? LocalPath() : RemotePath("data.bin");
        const std::string strSource = c.bDownload ? Pattern(0, 70000) : "local";
        const std::string strOld = c.bDownload ? "local" : Pattern(0, 70000);
        EXPECT_EQ(FileContents(strDestination), c.bReplace ? strSource : strOld);
    }
}

// Failures: the text, and a failed download leaves no local file.
TEST_F(FtpTransfer, Failures)
{
    const struct
    {
        const char* name;
        QStringList switches;
        bool bDownload;
        std::string remote;
        std::string local;
        std::string error; // beginning: the server's reply follows its code
    } cases[] = {
        {"log-in refused",
         {"--refuse-login"},
         true,
         "data.bin",
         LocalPath(),
         "An error occurred connecting to the server, Error:\n530 Log-in refused by the test "
         "server."},
        {"no remote file",
         {},
         true,
         "none.bin",
         LocalPath(),
         "An error occurred while attempting to open the specified remote file, Error:\n550 "},
        {"data connection dropped",
         {"--drop-after", "20000"},
         true,
         "data.bin",
         LocalPath(),
         "An error occurred while downloading the file, Error:\n426 "},
        {"local folder missing",
         {},
         true,
         "data.bin",
         LocalPath("missing/x.bin"),
         "An error occurred while opening the file to be downloaded, Error:2"},
        // The server ends the data early yet reports success: the file it announced is cut.
        {"data cut short",
         {"--short-data", "20000"},
         true,
         "data.bin",
         LocalPath(),
         "An error occurred while downloading the file, Error:12030"},
        // A line break in a name would send a command of its own: refused before any is sent.
        {"line break in the remote name",
         {},
         true,
         "data.bin\r\nDELE victim.bin",
         LocalPath(),
         "An error occurred while attempting to open the specified remote file, Error:123"},
        {"NUL in the remote name",
         {},
         true,
         std::string("data.bin\0DELE victim.bin", 24),
         LocalPath(),
         "An error occurred while attempting to open the specified remote file, Error:123"},
        {"upload source missing",
         {},
         false,
         "up.bin",
         LocalPath("absent.bin"),
         "An error occurred while opening the file to be uploaded, Error:2"},
    };
    WriteFile(RemotePath("victim.bin"), "still here");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pServer = Server(c.switches);
        CFtpTransferSettings settings = Settings(pServer->Port(), c.remote, c.local);
        settings.m_bDownload = c.bDownload;
        CRecordingEvents events;
        const CTransferResult result = Run(settings, events);
        EXPECT_EQ(result.outcome, ETransferOutcome::Failed);
        EXPECT_EQ(result.strError.substr(0, c.error.size()), c.error);
        if (c.bDownload) {
            EXPECT_FALSE(FileExists(c.local));
        }
    }
    EXPECT_FALSE(FileExists(RemotePath("up.bin")));
    EXPECT_EQ(FileContents(RemotePath("victim.bin")), "still here");
}

// Credentials with a line break are refused before the log-in sends them.
TEST_F(FtpTransfer, CredentialsWithLineBreaksAreRefused)
{
    WriteFile(RemotePath("victim.bin"), "still here");
    auto pServer = Server();
    for (const auto& [strUser, strPassword] :
         {std::pair<std::string, std::string>{"ann\rDELE victim.bin", kPassword},
          {kUser, "pw\r\nDELE victim.bin"}}) {
        CFtpTransferSettings settings = Settings(pServer->Port(), "data.bin", LocalPath());
        settings.m_strUserName = strUser;
        settings.m_strPassword = strPassword;
        CRecordingEvents events;
        const CTransferResult result = Run(settings, events);
        EXPECT_EQ(result.outcome, ETransferOutcome::Failed);
        EXPECT_EQ(result.strError, "An error occurred connecting to the server, Error:123");
    }
    EXPECT_EQ(FileContents(RemotePath("victim.bin")), "still here");
}

// A server that lists nothing gives no size: the download still runs, without percentage or
// time left.
TEST_F(FtpTransfer, ServerThatListsNothingStillTransfers)
{
    auto pServer = Server({"--no-list", "--no-size"});
    CFtpTransferSettings settings = Settings(pServer->Port(), "data.bin", LocalPath());
    CRecordingEvents events;
    EXPECT_EQ(Run(settings, events).outcome, ETransferOutcome::Completed);
    EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 70000));
    EXPECT_TRUE(events.m_percentages.empty());
    EXPECT_EQ(events.m_nTimeLeft, 0u);
}

// The last bytes of a download wait in the local file's buffer: a disk that refuses them
// fails the download instead of reporting it complete.
TEST_F(FtpTransfer, FullDiskFailsTheDownload)
{
    if (!MakeFullDevice(LocalPath()))
        GTEST_SKIP() << "cannot make a device file here (needs root)";
    WriteFile(RemotePath("small.bin"), Pattern(0, 2000));
    auto pServer = Server();
    CFtpTransferSettings settings = Settings(pServer->Port(), "/small.bin", LocalPath());
    CRecordingEvents events;
    const CTransferResult result = Run(settings, events);
    EXPECT_EQ(result.outcome, ETransferOutcome::Failed);
    EXPECT_EQ(result.strError, "Cannot write " + LocalPath() + ": No space left on device");
}

TEST_F(FtpTransfer, ResumedDownload)
{
    const struct
    {
        const char* name;
        QStringList switches;
        std::string error; // empty: completed
    } cases[] = {
        {"accepted", {"--strict-rest"}, ""},
        {"REST refused",
         {"--no-rest"},
         "The server reports that resume is not supported, Error:502 Command not implemented."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pServer = Server(c.switches);
        WriteFile(LocalPath(), Pattern(0, 1000));
        CFtpTransferSettings settings = Settings(pServer->Port(), "data.bin", LocalPath());
        settings.m_bPromptOverwrite = true; // a resume asks nothing
        settings.m_dwResumeOffset = 1000;
        CRecordingEvents events;
        const CTransferResult result = Run(settings, events);
        EXPECT_TRUE(events.m_overwriteQuestions.empty());
        if (c.error.empty()) {
            EXPECT_EQ(result.outcome, ETransferOutcome::Completed);
            EXPECT_EQ(FileContents(LocalPath()), Pattern(0, 70000));
        } else {
            // Trailing line ends of the server's reply aside, the whole reply is the text.
            EXPECT_EQ(result.outcome, ETransferOutcome::Failed);
            EXPECT_EQ(result.strError.substr(0, c.error.size()), c.error);
            EXPECT_FALSE(FileExists(LocalPath()));
        }
    }
}

// The server keeps the offset for the very next command only, so the upload must carry it right
// before its transfer, or the tail would be written over the file's start.
TEST_F(FtpTransfer, ResumedUploadSendsTheRestOfTheFile)
{
    auto pServer = Server({"--strict-rest"});
    WriteFile(RemotePath("up.bin"), Pattern(0, 30000));
    WriteFile(LocalPath(), Pattern(0, 70000));
    CFtpTransferSettings settings = Settings(pServer->Port(), "up.bin", LocalPath());
    settings.m_bDownload = false;
    settings.m_dwResumeOffset = 30000;
    CRecordingEvents events;
    EXPECT_EQ(Run(settings, events).outcome, ETransferOutcome::Completed);
    EXPECT_EQ(FileContents(RemotePath("up.bin")), Pattern(0, 70000));
}

// The abort flag ends the transfer at once in every phase a server can stretch, long before
// any timeout would: the call it waits in is abandoned, not waited out, and the run is
// cancelled, not failed.
TEST_F(FtpTransfer, AbortEndsEveryPhase)
{
    const CProcessTimeouts timeouts(60000);
    const CSilentListener silent;
    const struct
    {
        const char* name;
        QStringList switches; // empty: the silent listener instead of a server
    } cases[] = {
        {"no greeting", {}},
        {"a greeting that never ends", {"--endless-greeting"}},
        {"silent after the log-in", {"--silent-after-login"}},
        {"an endless listing while the size is looked up",
         {"--no-size", "--endless-list", "--throttle", "20000"}},
        {"150 and no data", {"--no-data"}},
        {"data stalled", {"--stall-after", "1000"}},
        {"every byte sent, the final reply held back", {"--hold-final-reply", "600"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CTestProcess> pServer;
        if (!c.switches.isEmpty())
            pServer = Server(c.switches);
        CFtpTransferSettings settings =
            Settings(pServer ? pServer->Port() : silent.Port(), "data.bin", LocalPath());
        CRecordingEvents events;
        ExpectAbortEndsTheRun(
            [&](const std::atomic<bool>& bAbort) { return Run(settings, events, bAbort); });
    }
}

} // namespace
