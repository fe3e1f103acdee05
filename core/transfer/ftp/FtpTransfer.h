#pragma once

#include "core/platform/Internet.h"
#include "core/transfer/TransferWorker.h"

#include <cstdint>
#include <string>

// What an FTP transfer is told before it starts; the names are those of the transfer dialog,
// which carries them as its own members.
struct CFtpTransferSettings
{
    bool m_bDownload = true;
    std::string m_strServer;
    // Passed to the server unchanged.
    std::string m_strRemoteFile;
    std::string m_strLocalFile;
    // The download goes into a nameless file in m_strLocalFile's folder that nothing else can
    // open and that is gone with the transfer, not to m_strLocalFile itself, which then only
    // names it in messages: for a file that serves the measurement alone.
    bool m_bPrivateFile = false;
    // Empty: the library's anonymous log-in (the password is then not used either).
    std::string m_strUserName;
    std::string m_strPassword;
    INTERNET_PORT m_nPort = 21;
    bool m_bBinary = true;
    // Ask before replacing the destination: the local file of a download, the remote one of an
    // upload.
    bool m_bPromptOverwrite = true;
    bool m_bPassive = false;
    // The address family to connect over: 4, 6, or 0 for whatever the name resolves to.
    int m_nIpVersion = 0;
    // The network interface (name or address) to leave by; empty: any.
    std::string m_strInterface;
    // The most received data held for the transfer (InternetSetReceiveBuffer); 0: the default.
    DWORD m_dwReceiveBuffer = 0;
    // Session access: the preconfigured one wins over m_bUseProxy; neither means direct.
    bool m_bUsePreconfig = true;
    bool m_bUseProxy = false;
    std::string m_strProxy;
    // Rate limit in bytes per millisecond; 0 or less: none.
    double m_dblRateLimit = 0.0;
    // Non-zero: the server is asked to start at this byte; a download continues the local file
    // from its end, an upload sends the local file from this offset on.
    DWORD m_dwResumeOffset = 0;
    // The caller's open session and connection in m_hInternet and m_hConnection; the transfer
    // then neither opens nor closes them. Otherwise the transfer keeps its own there.
    bool m_bUseCallerConnection = false;
    HINTERNET m_hInternet = nullptr;
    HINTERNET m_hConnection = nullptr;
    // A download of a part of the file, from byte m_nPartFirst, into a file of its own: the
    // server is asked to start there ("REST"), and must. For the part from byte 0 the question
    // only finds out whether it would (PartServed()), and a refusal fails nothing.
    bool m_bPart = false;
    std::uint64_t m_nPartFirst = 0;
};

// Moves one file between the local disk and an FTP server, without a window: Prepare on the
// owner's thread, then Transfer on any one thread, reporting through the events. The handles it
// opens are closed when it is destroyed (or by CloseHandles), once Transfer returned.
class CFtpTransfer : public CTransferWorker
{
public:
    CFtpTransfer(CFtpTransferSettings& settings, ITransferEvents& events,
                 const std::atomic<bool>& bAbort);
    ~CFtpTransfer() override;

    // Prepares the local file. False when the transfer cannot start; the result says why.
    bool Prepare();
    // "<remote file> from <server>" (download) or "... to ..." (upload).
    std::string FileLine() const;

    // The whole transfer; Result() tells how it ended.
    void Transfer();
    // Transfer in two steps: up to the remote file's opening, then the data. Receive only
    // after Open returned true.
    bool Open();
    void Receive();
    // After Open, for a part: whether the server starts where asked and listed the file's
    // size, and that size (0 when not listed).
    bool PartServed() const { return m_bPartServed; }
    std::uint64_t FileSize() const { return m_bSizeKnown ? m_nFileSize : 0; }
    // Receive ends, completed, after this many bytes (0: at the data's end).
    void StopAfter(std::uint64_t nBytes) { m_nStopAfter = nBytes; }
    void CloseHandles();

private:
    void OnStatusCallback(DWORD dwInternetStatus, const char* pszInformation) override;
    void ReportError(unsigned nID, DWORD dwError);
    void FailTransfer(const std::string& strError, const std::string& strDetail = std::string());
    bool SendResumeRequest(std::uint64_t nOffset, std::string& strError);
    // The steps of Transfer, in order. Each returns false when the run ended in it, reported.
    // Opens the session (unless the caller's is used), sets the status callback, checks the
    // texts that go to the server and connects.
    bool Connect();
    // The remote file's size (download, from a listing: unknown when there is none) or the
    // local one's (upload).
    bool FindSize(std::uint64_t& nFileSize, bool& bSizeKnown);
    // An upload asks before it replaces a remote file, where the settings want that.
    bool MayReplaceRemoteFile();
    // Asks the server to resume, where an offset is set, and opens the remote file.
    bool OpenRemoteFile();
    // Moves the data chunk by chunk until the end, the abort flag or a failure.
    bool MoveData(DWORD dwStart, DWORD& dwLastTick, bool bSizeKnown, std::uint64_t nFileSize);
    // A run stopped by the abort flag or a declined question: the callback goes back.
    void StopRun();
    // False, the run stopped, once the abort flag is up.
    bool GoesOn();
    // A failed call: reported as nID, unless the user's cancel ended it.
    void FailCall(unsigned nID);
    // Puts back the session's status callback the transfer found there.
    void RestoreCallback();
    void SetStatus(unsigned nID);

    CFtpTransferSettings& m_settings;
    std::string m_strAgent;
    HINTERNET m_hFtpFile = nullptr;
    INTERNET_STATUS_CALLBACK m_pfnPreviousCallback = nullptr;
    bool m_bCallbackSet = false;
    bool m_bSizeKnown = false;
    std::uint64_t m_nFileSize = 0;
    bool m_bPartServed = false;
    std::uint64_t m_nStopAfter = 0;
};
