#pragma once

// The program's internet library: synchronous HTTP, HTTPS and FTP operations in the shape the
// transfer dialogs were designed around (session, connection and request handles, a status
// callback, 1024-byte pull reads, a per-thread last error with the numbers of InetErrors.h).
// A handle belongs to the thread that opened it: only that thread may use or close it, except
// that its owner may close it after that thread has ended.

#include "core/platform/InetErrors.h"
#include "core/platform/Types.h"

#include <atomic>
#include <cstdint>
#include <string>

struct CInternetHandle;
using HINTERNET = CInternetHandle*;

// Status callback: runs on the calling thread, inside the call that reports the event.
// pContext is the context value given when the reporting handle was opened; for events 10, 11,
// 20, 21 and 110 pStatusInformation is a NUL-terminated text.
using INTERNET_STATUS_CALLBACK = void (*)(HINTERNET hInternet, void* pContext,
                                          DWORD dwInternetStatus, void* pStatusInformation,
                                          DWORD dwStatusInformationLength);
// What InternetSetStatusCallback returns on failure.
INTERNET_STATUS_CALLBACK InternetInvalidStatusCallback();
#define INTERNET_INVALID_STATUS_CALLBACK (InternetInvalidStatusCallback())

// Access types of InternetOpen.
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0; // proxy from the environment (http_proxy, ...)
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

// Services of InternetConnect.
constexpr DWORD INTERNET_SERVICE_FTP = 1;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;

// Flags of InternetConnect, HttpOpenRequest, FtpFindFirstFile and FtpOpenFile.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_DONT_CACHE = INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD INTERNET_FLAG_PASSIVE = 0x08000000;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
constexpr DWORD INTERNET_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000;
constexpr DWORD INTERNET_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;
constexpr DWORD FTP_TRANSFER_TYPE_ASCII = 0x00000001;
constexpr DWORD FTP_TRANSFER_TYPE_BINARY = 0x00000002;

// Access of FtpOpenFile.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

// Queries of HttpQueryInfo.
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_CONTENT_RANGE = 68;

// Options of InternetSetOption. The timeouts (milliseconds, a DWORD) may be set on a session,
// which its later handles inherit, or on no handle at all for the process default.
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_USERNAME = 28;
constexpr DWORD INTERNET_OPTION_PASSWORD = 29;
constexpr DWORD INTERNET_OPTION_PROXY_USERNAME = 43;
constexpr DWORD INTERNET_OPTION_PROXY_PASSWORD = 44;

// Status callback events.
constexpr DWORD INTERNET_STATUS_RESOLVING_NAME = 10;
constexpr DWORD INTERNET_STATUS_NAME_RESOLVED = 11;
constexpr DWORD INTERNET_STATUS_CONNECTING_TO_SERVER = 20;
constexpr DWORD INTERNET_STATUS_CONNECTED_TO_SERVER = 21;
constexpr DWORD INTERNET_STATUS_REDIRECT = 110;

// A remote file found by FtpFindFirstFile.
struct FTP_FIND_DATA
{
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    char cFileName[260] = {};
};

// False, with ERROR_INVALID_NAME set, for a text holding a line break or a NUL byte. Names,
// credentials and paths go to servers inside command lines, where a line break would smuggle in
// a command of its own; the layer refuses those itself, and callers holding counted strings
// check them here first, since a NUL would silently cut the text they pass.
bool InternetIsValidText(const std::string& str);

// Process start-up and clean-up of the network library; false when it cannot start.
bool InternetStartup();
void InternetCleanup();

HINTERNET InternetOpen(const char* pszAgent, DWORD dwAccessType, const char* pszProxy,
                       const char* pszProxyBypass, DWORD dwFlags);
// Gives a session a flag that every wait of its handles watches, so another thread can end a
// call at once: once the flag reads true, the waiting call fails with
// ERROR_INTERNET_OPERATION_CANCELLED. The flag must outlive the session; null removes it.
bool InternetSetAbortFlag(HINTERNET hInternet, const std::atomic<bool>* pAbort);
// Gives a session the address family its connections use: 4 (IPv4 only), 6 (IPv6 only) or 0
// (whatever the name resolves to).
bool InternetSetIpVersion(HINTERNET hInternet, int nVersion);
// Gives a session the network interface its connections leave by: the interface's name or one
// of this machine's addresses; empty: any.
bool InternetSetInterface(HINTERNET hInternet, const std::string& strInterface);
// Gives a session the most received data each of its transfers holds for its reader (at least
// 64 KiB); 0: 1 MiB. Less for many transfers at once, which share the line and the memory.
bool InternetSetReceiveBuffer(HINTERNET hInternet, DWORD dwBytes);
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET hInternet,
                                                   INTERNET_STATUS_CALLBACK pfnCallback);
// HTTP: remembers the server and credentials (no network traffic). FTP: connects and logs in
// (anonymous when pszUserName is null), reporting events 10, 11, 20 and 21 meanwhile.
HINTERNET InternetConnect(HINTERNET hInternet, const char* pszServerName, INTERNET_PORT nServerPort,
                          const char* pszUserName, const char* pszPassword, DWORD dwService,
                          DWORD dwFlags, void* pContext);
bool InternetSetOption(HINTERNET hInternet, DWORD dwOption, const void* pBuffer,
                       DWORD dwBufferLength);
// When the last byte of hFile's body reached this process, on the MonotonicMicroseconds clock:
// a reader that takes it later (after curl's wait for an FTP final reply, say) may still time
// the transfer to it. False when no byte came, or hFile moves no body.
bool InternetGetLastDataTime(HINTERNET hFile, std::uint64_t* pnMicroseconds);
// The numeric address of the server hFile's body came from (IPv4 or IPv6); false before it
// connected.
bool InternetGetPrimaryAddress(HINTERNET hFile, std::string& strAddress);
bool InternetReadFile(HINTERNET hFile, void* pBuffer, DWORD dwNumberOfBytesToRead,
                      DWORD* pdwNumberOfBytesRead);
bool InternetWriteFile(HINTERNET hFile, const void* pBuffer, DWORD dwNumberOfBytesToWrite,
                       DWORD* pdwNumberOfBytesWritten);
bool InternetCloseHandle(HINTERNET hInternet);
// The calling thread's last FTP server reply. With pBuffer null: false, ERROR_INSUFFICIENT_BUFFER
// and *pdwBufferLength set to the text's length; then a buffer of that length + 1 receives it.
bool InternetGetLastResponseInfo(DWORD* pdwError, char* pBuffer, DWORD* pdwBufferLength);

HINTERNET HttpOpenRequest(HINTERNET hConnect, const char* pszVerb, const char* pszObjectName,
                          const char* pszVersion, const char* pszReferrer,
                          const char** ppszAcceptTypes, DWORD dwFlags, void* pContext);
// Sends the request and waits for the final answer's headers (redirects are followed here).
bool HttpSendRequest(HINTERNET hRequest, const char* pszHeaders, DWORD dwHeadersLength,
                     const void* pOptional, DWORD dwOptionalLength);
// The answer's status code or Content-Length as decimal text, or its Content-Range as sent;
// false when absent or longer than the buffer.
bool HttpQueryInfo(HINTERNET hRequest, DWORD dwInfoLevel, void* pBuffer, DWORD* pdwBufferLength,
                   DWORD* pdwIndex);

HINTERNET FtpFindFirstFile(HINTERNET hConnect, const char* pszSearchFile, FTP_FIND_DATA* pFindData,
                           DWORD dwFlags, void* pContext);
HINTERNET FtpOpenFile(HINTERNET hConnect, const char* pszFileName, DWORD dwAccess, DWORD dwFlags,
                      void* pContext);
// Sends a command on the connection's control connection and waits for the server's reply, which
// InternetGetLastResponseInfo then gives; true whenever the server answered, whatever it said.
// A "REST <n>" that the server accepts with 350 makes the next FtpOpenFile for reading start at n.
// Commands that open a data connection (fExpectResponse true) are not offered.
bool FtpCommand(HINTERNET hConnect, bool fExpectResponse, DWORD dwFlags, const char* pszCommand,
                void* pContext, HINTERNET* phFtpCommand);
