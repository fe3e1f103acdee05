// One download through the windowless transfer, timed, for the download benchmark; prints the
// throughput in bytes per second. It links the windowless core only and starts no application
// object.
//   qordal_bench_transfer http URL FILE
//   qordal_bench_transfer ftp HOST PORT PATH FILE
#include "core/platform/Internet.h"
#include "core/transfer/TransferEvents.h"
#include "core/transfer/ftp/FtpTransfer.h"
#include "core/transfer/http/HttpDownload.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// A transfer's events with nobody to show them to.
class CSilentEvents : public ITransferEvents
{
public:
    // Every event is ignored, so the timing covers the transfer alone.
    void ShowPercentage(int) override {}
    void SetProgressPos(std::uint64_t) override {}
    void ShowTimeLeft(DWORD, std::uint64_t, std::uint64_t) override {}
    void ShowTransferRate(double) override {}
    void SetStatus(const std::string&) override {}
    void SetProgressRange(std::uint64_t) override {}
    void PlayAnimation() override {}
    // Answering yes replaces an existing output file without a question.
    bool AskOverwrite(const std::string&) override { return true; }
    // Returning false gives no credentials.
    bool AskCredentials(const std::string&, bool, std::string&, std::string&) override
    {
        return false;
    }
};

// Status 2 marks a usage error, the same status main gives when the network library fails.
int Usage(const char* pszProgram)
{
    std::fprintf(stderr, "usage: %s http URL FILE | ftp HOST PORT PATH FILE\n", pszProgram);
    return 2;
}

int Transfer(int argc, char** argv)
{
    // The argument count tells the modes apart: four for http, six for ftp.
    const bool bHttp = argc == 4 && std::strcmp(argv[1], "http") == 0;
    const bool bFtp = argc == 6 && std::strcmp(argv[1], "ftp") == 0;
    if (!bHttp && !bFtp)
        return Usage(argv[0]);
    CSilentEvents events;
    // The flag is const and so is never set: the transfer runs to its end.
    const std::atomic<bool> bAbort{false};
    CTransferResult result;
    // The span includes Prepare, so any connection setup it does is counted too.
    const auto start = Clock::now();
    if (bHttp) {
        CHttpDownloadSettings settings;
        settings.m_strUrl = argv[2];
        settings.m_strLocalFile = argv[3];
        settings.m_bPromptOverwrite = false;
        settings.m_nAccessType = 1;
        CHttpDownload download(settings, events, bAbort);
        // The transfer runs only after a successful Prepare. Result is read either way, so a
        // failed Prepare shows up below as an outcome other than Completed, with its error.
        if (download.Prepare())
            download.Download();
        result = download.Result();
    } else {
        CFtpTransferSettings settings;
        settings.m_strServer = argv[2];
        settings.m_nPort = static_cast<INTERNET_PORT>(std::atoi(argv[3]));
        settings.m_strRemoteFile = argv[4];
        settings.m_strLocalFile = argv[5];
        settings.m_bPromptOverwrite = false;
        settings.m_bPassive = true;
        settings.m_bUsePreconfig = false;
        CFtpTransfer transfer(settings, events, bAbort);
        if (transfer.Prepare())
            transfer.Transfer();
        result = transfer.Result();
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    // Any outcome other than Completed exits with status 1 and prints the transfer's own error
    // text.
    if (result.outcome != ETransferOutcome::Completed) {
        std::fprintf(stderr, "the download failed: %s\n", result.strError.c_str());
        return 1;
    }
    // The byte count comes from the transfer's result, not from the arguments. For example,
    // 10485760 bytes in 2.0 s prints 5242880.
    std::printf("%.0f\n", static_cast<double>(result.nBytes) / elapsed.count());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The library must be up before any transfer is made. Cleanup runs whatever Transfer returns,
    // including a usage error.
    if (!InternetStartup())
        return 2;
    const int nResult = Transfer(argc, argv);
    InternetCleanup();
    return nResult;
}
