// A windowless program built on the core alone: it starts the HTTP test server on the loopback,
// downloads a file from it with CHttpDownload, and checks every byte. Exit status 0 on success.

#include "core/transfer/http/HttpDownload.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Shows the status lines on the terminal; asks nobody anything.
class CTerminalEvents : public ITransferEvents
{
public:
    void ShowPercentage(int) override {}
    void SetProgressPos(std::uint64_t) override {}
    void ShowTimeLeft(DWORD, std::uint64_t, std::uint64_t) override {}
    void ShowTransferRate(double) override {}
    void SetStatus(const std::string& strText) override { std::printf("%s\n", strText.c_str()); }
    void SetProgressRange(std::uint64_t) override {}
    void PlayAnimation() override {}
    bool AskOverwrite(const std::string&) override { return false; }
    bool AskCredentials(const std::string&, bool, std::string&, std::string&) override
    {
        return false;
    }
};

// The server's port once it is listening; 0 when it did not start.
int StartServer(QProcess& server)
{
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QORDAL_TEST_SERVERS "/http_server.py")});
    while (server.waitForReadyRead(20000)) {
        while (server.canReadLine()) {
            const QString strLine = QString::fromUtf8(server.readLine()).trimmed();
            if (strLine.startsWith(QLatin1String("READY ")))
                return strLine.mid(6).toInt();
        }
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QProcess server;
    const int nPort = StartServer(server);
    if (nPort == 0) {
        std::fprintf(stderr, "the test server did not start\n");
        return 1;
    }
    const QTemporaryDir dir;
    CHttpDownloadSettings settings;
    settings.m_strUrl = "http://127.0.0.1:" + std::to_string(nPort) + "/size/100000";
    settings.m_strLocalFile = dir.filePath(QStringLiteral("download.bin")).toStdString();
    settings.m_nAccessType = 1; // direct, whatever proxy the environment names
    CTerminalEvents events;
    const std::atomic<bool> bAbort{false};
    CHttpDownload download(settings, events, bAbort);
    if (download.Prepare())
        download.Download();
    const CTransferResult& result = download.Result();
    server.kill();
    server.waitForFinished(5000);
    if (result.outcome != ETransferOutcome::Completed) {
        std::fprintf(stderr, "download failed: %s\n", result.strError.c_str());
        return 1;
    }
    std::ifstream in(settings.m_strLocalFile, std::ios::binary);
    const std::string strData{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bool bSame = strData.size() == 100000;
    for (std::size_t i = 0; bSame && i < strData.size(); ++i)
        bSame = static_cast<unsigned char>(strData[i]) == i % 251;
    if (!bSame) {
        std::fprintf(stderr, "the file differs from the server's\n");
        return 1;
    }
    std::printf("%llu bytes in %llu us\n", static_cast<unsigned long long>(result.nBytes),
                static_cast<unsigned long long>(result.nMicroseconds));
    return 0;
}
