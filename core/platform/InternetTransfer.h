#pragma once

#include "core/platform/HttpHeaders.h"
#include "core/platform/Types.h"

#include <cstdint>
#include <curl/curl.h>
#include <memory>
#include <string>

struct CInternetHandle;

// One curl transfer driven synchronously from the thread that owns it, through its connection's
// multi handle: callers pull the body in small reads, push upload data in small writes, and the
// transfer only runs while a call waits on it. Received data goes to a fixed buffer; when that is
// full the transfer is paused until the reader has made room, so memory stays bounded whatever
// the server sends. Every wait is bounded by the connect and receive timeouts.
class CInternetTransfer
{
public:
    enum class EProtocol { Http, Ftp };

    // pReporter receives the status events; its connection's multi handle runs the transfer.
    CInternetTransfer(CInternetHandle* pReporter, CURLM* pMulti, EProtocol protocol);
    ~CInternetTransfer();
    CInternetTransfer(const CInternetTransfer&) = delete;
    CInternetTransfer& operator=(const CInternetTransfer&) = delete;

    CURL* Easy() const { return m_pEasy; }
    // Events 10, 11, 20 and 21 are reported for the next new connection to strHost.
    void ArmConnectEvents(const std::string& strHost);
    // (Re)starts the transfer with the options set on Easy().
    bool Start();

    // Waits until the final answer's headers are in (HTTP), the server accepted the transfer
    // command (FTP), or the transfer ended. False with the last error set on failure.
    bool WaitStarted();
    // Waits for the end of the transfer; false with the last error set when it failed.
    bool WaitDone();
    // Copies up to nSize received bytes; *pnRead 0 means the end. False on failure.
    bool Read(char* pBuffer, size_t nSize, DWORD* pnRead);
    // Hands nSize bytes to an upload and waits until they are taken. False on failure.
    bool Write(const char* pData, size_t nSize);
    // Ends an upload's data and waits for the server's verdict.
    bool FinishUpload();
    bool Done() const { return m_bDone; }
    // When the last byte of the body came in (MonotonicMicroseconds); 0 before any.
    std::uint64_t LastDataTime() const { return m_nLastDataUs; }
    bool Succeeded() const { return m_bDone && m_dwError == 0; }

    // HTTP: the final answer's status, Content-Length (-1 when absent) and Content-Range (empty
    // when absent).
    long Status() const { return m_nStatus; }
    long long ContentLength() const { return m_llContentLength; }
    const std::string& ContentRange() const { return m_strContentRange; }
    // FTP: the code of the last complete server reply (0 before any).
    int LastReplyCode() const { return m_nLastReplyCode; }

private:
    enum class EGoal { Started, Data, Sent, Done };

    // Non-zero, which ends the transfer, once the session's abort flag is up.
    static int ProgressCallback(void* pThis, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static size_t WriteCallback(char* pData, size_t nSize, size_t nCount, void* pThis);
    static size_t HeaderCallback(char* pData, size_t nSize, size_t nCount, void* pThis);
    static size_t ReadCallback(char* pBuffer, size_t nSize, size_t nCount, void* pThis);
    // Closes a socket of a transfer: the one way they are closed, see CPerformGuard.
    static int CloseSocketCallback(void* pUnused, curl_socket_t socket);
    static curl_socket_t OpenSocketCallback(void* pThis, curlsocktype purpose,
                                            curl_sockaddr* pAddress);
    static int PrereqCallback(void* pThis, char* pszConnIp, char* pszLocalIp, int nConnPort,
                              int nLocalPort);

    size_t OnWrite(const char* pData, size_t nSize);
    size_t OnHeader(const char* pData, size_t nSize);
    size_t OnRead(char* pBuffer, size_t nSize);
    void OnHttpAnswerEnd();
    // False when the reply has grown beyond any real server's.
    bool OnFtpReplyLine(const std::string& strLine, size_t nSize);
    void OnConnected(const char* pszAddress);
    // The final answer came from an FTP server reached through a redirect.
    void TakeFtpAnswer();

    bool Reached(EGoal goal) const;
    bool Drive(EGoal goal);
    void Fail(DWORD dwError);
    void FinishWith(CURLcode result);
    void ResumeReceiving();
    size_t Buffered() const { return m_nEnd - m_nBegin; }

    CInternetHandle* m_pReporter;
    CURLM* m_pMulti;
    EProtocol m_protocol;
    CURL* m_pEasy;
    bool m_bAdded = false;
    char m_szCurlError[CURL_ERROR_SIZE] = {};

    // State of one run, reset by Start().
    bool m_bDone = false;
    DWORD m_dwError = 0;
    bool m_bStarted = false;
    bool m_bConnected = false;
    DWORD m_dwLastActivity = 0;

    // Received body: [m_nBegin, m_nEnd) of a fixed buffer.
    const std::size_t m_nBufferSize;
    std::unique_ptr<char[]> m_pBuffer;
    size_t m_nBegin = 0;
    size_t m_nEnd = 0;
    bool m_bReceivePaused = false;
    std::uint64_t m_nLastDataUs = 0;

    // Upload data handed over by Write().
    const char* m_pSend = nullptr;
    size_t m_nSend = 0;
    bool m_bSendEnd = false;
    bool m_bSendPaused = false;

    // HTTP answer headers: only what the callers ask for is kept.
    CHttpHeaderParser m_headers;
    int m_nRedirects = 0;
    long m_nStatus = 0;
    long long m_llContentLength = -1;
    std::string m_strContentRange;

    // FTP reply being received, and the last complete one.
    std::string m_strReply;
    size_t m_nReplyBytes = 0;
    int m_nLastReplyCode = 0;

    // Connection events.
    bool m_bArmed = false;
    bool m_bConnectPending = false;
    std::string m_strHost;
    std::string m_strAddress;
};
