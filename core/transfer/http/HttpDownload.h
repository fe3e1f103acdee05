#pragma once

#include "core/platform/Internet.h"
#include "core/transfer/TransferWorker.h"

#include <cstdint>
#include <string>

// What an HTTP download is told before it starts; the names are those of the download dialog,
// which carries them as its own members.
struct CHttpDownloadSettings
{
    // A URL that does not parse is tried again with "http://" in front (and kept so).
    std::string m_strUrl;
    std::string m_strLocalFile;
    // The download goes into a nameless file in m_strLocalFile's folder that nothing else can
    // open and that is gone with the transfer, not to m_strLocalFile itself, which then only
    // names it in messages: for a file that serves the measurement alone.
    bool m_bPrivateFile = false;
    bool m_bPromptOverwrite = true;
    // Server credentials; empty user name: none.
    std::string m_strUserName;
    std::string m_strPassword;
    // 0: proxy from the environment, 1: direct, 2: through m_strProxy.
    int m_nAccessType = 0;
    std::string m_strProxy;
    // Applied when a proxy answers 407.
    std::string m_strProxyUserName;
    std::string m_strProxyPassword;
    // Ask for credentials on a 407 / 401 answer when none are set.
    bool m_bPromptProxyDetails = true;
    bool m_bPromptHttpDetails = true;
    // Empty: the application's name.
    std::string m_strUserAgent;
    // Rate limit in bytes per millisecond; 0 or less: none.
    double m_dblRateLimit = 0.0;
    // First byte to request; 0: the whole file.
    DWORD m_dwResumeOffset = 0;
    // HTTPS: also refuse a certificate that has expired or names another host (the chain is
    // always verified).
    bool m_bStrictCertificates = false;
    // The address family to connect over: 4, 6, or 0 for whatever the name resolves to.
    int m_nIpVersion = 0;
    // The network interface (name or address) to leave by; empty: any.
    std::string m_strInterface;
    // The most received data held for the transfer (InternetSetReceiveBuffer); 0: the default.
    DWORD m_dwReceiveBuffer = 0;
    // Only a part of the file, bytes m_nPartFirst to m_nPartLast (kToTheEnd: to the file's
    // end), into a file of its own. The server must send exactly that part; the whole file
    // instead is taken only for a part from byte 0 (PartServed() then says no).
    static constexpr std::uint64_t kToTheEnd = ~std::uint64_t{0};
    bool m_bPart = false;
    std::uint64_t m_nPartFirst = 0;
    std::uint64_t m_nPartLast = kToTheEnd;
};

// Downloads one http:// or https:// URL into one local file, without a window: Prepare on the
// owner's thread, then Download on any one thread, reporting through the events. The internet
// handles it opens are closed when it is destroyed (or by CloseHandles), once Download returned.
class CHttpDownload : public CTransferWorker
{
public:
    // settings may be changed by Prepare (the "http://" put in front of m_strUrl).
    CHttpDownload(CHttpDownloadSettings& settings, ITransferEvents& events,
                  const std::atomic<bool>& bAbort);
    ~CHttpDownload() override;

    // Parses the URL and prepares the local file. False when the download cannot start; the
    // result then says why (no text for a URL that does not parse or a replace declined).
    bool Prepare();
    // "<file> from <server>", and the file name alone (the last part of the URL's path).
    std::string FileLine() const;
    const std::string& FileName() const { return m_strFileName; }

    // The whole download; Result() tells how it ended.
    void Download();
    // Download in two steps: the request until the server answers with the file, then the
    // body. Receive only after Open returned true.
    bool Open();
    void Receive();
    // After Open, for a part: whether the server sent the part asked for, and the size of the
    // whole file its answer gave (0 when it gave none; the body's length when it sent the whole
    // file).
    bool PartServed() const { return m_bPartServed; }
    std::uint64_t FileSize() const { return m_nWholeSize; }
    // Receive ends, completed, after this many bytes of the body (0: at its end).
    void StopAfter(std::uint64_t nBytes) { m_nStopAfter = nBytes; }
    // Gives other the credentials this download sent last (a user's answer included), to send
    // at once without asking anybody.
    void PassCredentials(CHttpDownloadSettings& other) const;
    void CloseHandles();

private:
    void OnStatusCallback(DWORD dwInternetStatus, const char* pszInformation) override;
    // A failure with a numbered error (the local file is deleted), and one with a fixed text
    // (the file stays).
    // strDetail: the record's cause, when the error number's meaning does not say it.
    void ReportError(unsigned nID, DWORD dwError, const std::string& strDetail = std::string());
    // A failure of the local file (its errno), which is deleted.
    void ReportLocalError(int nOsError);
    void ReportMessage(unsigned nID);
    // A status that brings no file; strWhy adds to its text.
    void ReportStatus(DWORD dwStatus, const std::string& strWhy = std::string());
    std::string ProxyName() const;
    void SetStatus(unsigned nID);
    void DiscardBody();
    bool ApplyCredentials(DWORD dwStatus, bool& bServerTried, bool& bProxyTried);
    bool PartStartsAt(DWORD dwOffset);
    // For a part: false, reported, unless the answer is the part asked for (or, for one from
    // byte 0, the whole file).
    bool CheckPart(DWORD dwStatus);
    // The steps of Download, in order. Each returns false when the run ended in it, reported.
    // Opens the session, sets the status callback, checks the credentials' texts, connects and
    // opens the request.
    bool OpenRequest();
    // Sends the request, again with credentials where the server or proxy asks for them, until
    // it answers 200 or 206 (dwStatus).
    bool SendUntilAnswered(DWORD& dwStatus);
    // Stores the body chunk by chunk until its end or the abort flag.
    bool MoveData(DWORD dwStart, DWORD& dwLastTick, bool bSizeKnown, std::uint64_t nFileSize);
    // False, the run stopped, once the abort flag is up.
    bool GoesOn();
    // A failed call: reported as nID, unless the user's cancel ended it.
    void FailCall(unsigned nID);

    CHttpDownloadSettings& m_settings;
    std::string m_strAgent;
    std::string m_strServer;
    std::string m_strObject;
    INTERNET_PORT m_nPort = 0;
    bool m_bSecure = false;
    std::string m_strFileName;
    HINTERNET m_hInternet = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hRequest = nullptr;
    bool m_bSizeKnown = false;
    std::uint64_t m_nFileSize = 0;
    bool m_bPartServed = false;
    std::uint64_t m_nWholeSize = 0;
    std::uint64_t m_nStopAfter = 0;
    // The credentials sent last, for the server [0] and the proxy [1].
    std::string m_strAnsweredUser[2];
    std::string m_strAnsweredPassword[2];
};
