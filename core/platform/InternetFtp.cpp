#include "core/platform/Internet.h"

#include "core/text/AsciiText.h"
#include "core/platform/FtpListing.h"
#include "core/platform/InternetHandle.h"
#include "core/platform/InternetTransfer.h"
#include "core/platform/LastError.h"
#include "core/platform/Tick.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxListingLine = 4096;
constexpr size_t kMaxListingBytes = 4 * 1024 * 1024;

CInternetHandle* FtpConnection(HINTERNET hConnect)
{
    return CInternetHandle::FromHandle(hConnect, CInternetHandle::EKind::FtpConnect);
}

// One operation at a time per connection, as it has one control connection.
bool Busy(const CInternetHandle* hConnection)
{
    for (const CInternetHandle* hChild : hConnection->m_children) {
        if (hChild->m_pTransfer != nullptr && !hChild->m_pTransfer->Done()) {
            SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
            return true;
        }
    }
    return false;
}

std::string ServerUrl(const CInternetHandle* hConnection)
{
    std::string strUrl = "ftp://" + HostForUrl(hConnection->m_strServer);
    if (hConnection->m_nPort != 0)
        strUrl += ":" + std::to_string(hConnection->m_nPort);
    return strUrl + "/";
}

// A transfer on the connection's control connection, reporting to hReporter. Names go to the
// server as given (no change of directory), and a passive data connection always goes to the
// control connection's host, whatever address the server names.
std::unique_ptr<CInternetTransfer>
NewTransfer(CInternetHandle* hReporter, CInternetHandle* hConnection, const std::string& strPath)
{
    auto pTransfer = std::make_unique<CInternetTransfer>(hReporter, hConnection->m_pMulti,
                                                         CInternetTransfer::EProtocol::Ftp);
    CURL* pEasy = pTransfer->Easy();
    if (pEasy == nullptr)
        return pTransfer;
    SetCommonOptions(pEasy, hConnection);
    curl_easy_setopt(pEasy, CURLOPT_URL,
                     (ServerUrl(hConnection) + EscapeForUrl(strPath, FTP_PATH_KEPT)).c_str());
    if (!hConnection->m_strUserName.empty()) {
        curl_easy_setopt(pEasy, CURLOPT_USERNAME, hConnection->m_strUserName.c_str());
        curl_easy_setopt(pEasy, CURLOPT_PASSWORD, hConnection->m_strPassword.c_str());
    }
    curl_easy_setopt(pEasy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(pEasy, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    if ((hConnection->m_dwFlags & INTERNET_FLAG_PASSIVE) == 0)
        curl_easy_setopt(pEasy, CURLOPT_FTPPORT, "-");
    return pTransfer;
}

// The size of strName from the server's SIZE answer; false when it gave none.
bool SizeFromServer(CInternetHandle* hFind, CInternetHandle* hConnection,
                    const std::string& strName, unsigned long long& ullSize)
{
    auto pTransfer = NewTransfer(hFind, hConnection, strName);
    CURL* pEasy = pTransfer->Easy();
    if (pEasy == nullptr)
        return false;
    curl_easy_setopt(pEasy, CURLOPT_NOBODY, 1L);
    if (!pTransfer->Start() || !pTransfer->WaitDone())
        return false;
    curl_off_t llLength = -1;
    curl_easy_getinfo(pEasy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &llLength);
    if (llLength < 0)
        return false;
    ullSize = static_cast<unsigned long long>(llLength);
    return true;
}

// The file entry of the server's listing for strSearch. False when there is none; the last
// error then says whether the listing itself failed. Only as much of the listing is read as it
// takes to find the entry, and at most kMaxListingBytes within the receive timeout: a listing
// that never ends must not hold the caller.
bool SizeFromListing(CInternetHandle* hFind, CInternetHandle* hConnection,
                     const std::string& strSearch, unsigned long long& ullSize,
                     std::string& strName)
{
    auto pTransfer = NewTransfer(hFind, hConnection, "");
    CURL* pEasy = pTransfer->Easy();
    if (pEasy == nullptr)
        return false;
    const std::string strCommand = strSearch.empty() ? "LIST" : "LIST " + strSearch;
    curl_easy_setopt(pEasy, CURLOPT_CUSTOMREQUEST, strCommand.c_str());
    if (!pTransfer->Start())
        return false;
    const DWORD dwStart = GetTickCount();
    const DWORD dwLimit = hConnection->ReceiveTimeout();
    size_t nTotal = 0;
    std::string strLine;
    char buffer[1024];
    DWORD dwRead = 0;
    do {
        if (!pTransfer->Read(buffer, sizeof buffer, &dwRead))
            return false;
        nTotal += dwRead;
        for (DWORD i = 0; i < dwRead; ++i) {
            if (buffer[i] == '\n' || buffer[i] == '\r') {
                if (ParseListingLine(strLine, strSearch, ullSize, strName))
                    return true;
                strLine.clear();
            } else if (strLine.size() < kMaxListingLine) {
                strLine += buffer[i];
            }
        }
        if (nTotal > kMaxListingBytes || GetTickCount() - dwStart >= dwLimit)
            break;
    } while (dwRead > 0);
    if (dwRead == 0 && ParseListingLine(strLine, strSearch, ullSize, strName))
        return true;
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
}

std::string BaseName(const std::string& strPath)
{
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

} // namespace

bool FtpLogIn(CInternetHandle* hConnect)
{
    hConnect->m_pMulti = curl_multi_init();
    if (hConnect->m_pMulti == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // A transfer without data: curl connects and logs in, and the logged-in connection stays in
    // the connection's cache for the operations that follow.
    auto pTransfer = NewTransfer(hConnect, hConnect, "");
    if (pTransfer->Easy() == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    curl_easy_setopt(pTransfer->Easy(), CURLOPT_NOBODY, 1L);
    pTransfer->ArmConnectEvents(hConnect->m_strServer);
    return pTransfer->Start() && pTransfer->WaitDone();
}

HINTERNET FtpFindFirstFile(HINTERNET hConnect, const char* pszSearchFile, FTP_FIND_DATA* pFindData,
                           DWORD /*dwFlags*/, void* pContext)
{
    CInternetHandle* hConnection = FtpConnection(hConnect);
    if (hConnection == nullptr || Busy(hConnection) || !IsCommandText(pszSearchFile))
        return nullptr;
    // The server forgets an accepted restart offset once other commands come.
    hConnection->m_llRestartAt = -1;
    const std::string strSearch = pszSearchFile != nullptr ? pszSearchFile : "";
    auto* hFind = new CInternetHandle(CInternetHandle::EKind::FtpFind, hConnection, pContext);
    unsigned long long ullSize = 0;
    std::string strName = BaseName(strSearch);
    const bool bPattern = strSearch.empty() || strSearch.find_first_of("*?[") != std::string::npos;
    bool bFound = !bPattern && SizeFromServer(hFind, hConnection, strSearch, ullSize);
    if (!bFound)
        bFound = SizeFromListing(hFind, hConnection, strSearch, ullSize, strName);
    if (!bFound) {
        // A listing the server refused or that named nothing is "no such file"; a transfer
        // failure (timeout, lost connection) is reported as itself.
        DWORD dwError = GetLastError();
        if (dwError == ERROR_INTERNET_EXTENDED_ERROR)
            dwError = ERROR_NO_MORE_FILES;
        CInternetHandle::Close(hFind);
        SetLastError(dwError);
        return nullptr;
    }
    if (pFindData != nullptr) {
        *pFindData = FTP_FIND_DATA{};
        pFindData->nFileSizeLow = static_cast<DWORD>(ullSize & 0xFFFFFFFFu);
        pFindData->nFileSizeHigh = static_cast<DWORD>(ullSize >> 32);
        std::strncpy(pFindData->cFileName, BaseName(strName).c_str(),
                     sizeof pFindData->cFileName - 1);
    }
    return hFind;
}

HINTERNET FtpOpenFile(HINTERNET hConnect, const char* pszFileName, DWORD dwAccess, DWORD dwFlags,
                      void* pContext)
{
    CInternetHandle* hConnection = FtpConnection(hConnect);
    if (hConnection == nullptr || Busy(hConnection) || !IsCommandText(pszFileName))
        return nullptr;
    if (pszFileName == nullptr || *pszFileName == '\0' ||
        (dwAccess != GENERIC_READ && dwAccess != GENERIC_WRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* hFile = new CInternetHandle(CInternetHandle::EKind::FtpFile, hConnection, pContext);
    hFile->m_bUpload = dwAccess == GENERIC_WRITE;
    hFile->m_pTransfer = NewTransfer(hFile, hConnection, pszFileName);
    CURL* pEasy = hFile->m_pTransfer->Easy();
    if (pEasy != nullptr) {
        const bool bAscii = (dwFlags & 3) == FTP_TRANSFER_TYPE_ASCII;
        curl_easy_setopt(pEasy, CURLOPT_TRANSFERTEXT, bAscii ? 1L : 0L);
        if (hFile->m_bUpload) {
            curl_easy_setopt(pEasy, CURLOPT_UPLOAD, 1L);
        } else {
            // No "SIZE" before "RETR": servers that refuse it (some always, others in ASCII
            // type) would fail the download. A short transfer still fails: the server's final
            // reply says so.
            curl_easy_setopt(pEasy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        }
        if (hConnection->m_llRestartAt > 0) {
            // An accepted offset holds only for the command right after "REST", and curl sends
            // others first: repeat it just before "RETR" or "STOR", where the server takes it.
            hFile->m_pHeaderList = curl_slist_append(
                nullptr, ("REST " + std::to_string(hConnection->m_llRestartAt)).c_str());
            curl_easy_setopt(pEasy, CURLOPT_PREQUOTE, hFile->m_pHeaderList);
        }
    }
    hConnection->m_llRestartAt = -1;
    if (!hFile->m_pTransfer->Start() || !hFile->m_pTransfer->WaitStarted()) {
        const DWORD dwError = GetLastError();
        CInternetHandle::Close(hFile);
        SetLastError(dwError);
        return nullptr;
    }
    return hFile;
}

bool FtpCommand(HINTERNET hConnect, bool fExpectResponse, DWORD dwFlags, const char* pszCommand,
                void* /*pContext*/, HINTERNET* phFtpCommand)
{
    if (phFtpCommand != nullptr)
        *phFtpCommand = nullptr;
    CInternetHandle* hConnection = FtpConnection(hConnect);
    if (hConnection == nullptr || Busy(hConnection))
        return false;
    if (!IsCommandText(pszCommand))
        return false;
    if (fExpectResponse || pszCommand == nullptr || *pszCommand == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    auto pTransfer = NewTransfer(hConnection, hConnection, "");
    CURL* pEasy = pTransfer->Easy();
    if (pEasy == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // "*": an error reply is an answer like any other, not a failure of the command's sending.
    // Binary type first, as servers refuse "REST" in ASCII type. curl remembers the type it set
    // last and skips setting it again, so an ASCII transfer right after this command, following
    // an ASCII one before it, would run in binary type: a resume in ASCII type is no use anyway.
    curl_slist* pQuote = nullptr;
    if ((dwFlags & 3) == FTP_TRANSFER_TYPE_BINARY)
        pQuote = curl_slist_append(pQuote, "*TYPE I");
    pQuote = curl_slist_append(pQuote, (std::string("*") + pszCommand).c_str());
    curl_easy_setopt(pEasy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(pEasy, CURLOPT_QUOTE, pQuote);
    const bool bAnswered = pTransfer->Start() && pTransfer->WaitDone();
    const int nReply = pTransfer->LastReplyCode();
    pTransfer.reset();
    curl_slist_free_all(pQuote);
    if (!bAnswered)
        return false;
    hConnection->m_llRestartAt = -1;
    unsigned long long ullOffset = 0;
    char szVerb[5] = {};
    if (nReply == 350 && std::sscanf(pszCommand, "%4s %llu", szVerb, &ullOffset) == 2 &&
        EqualsNoCase(szVerb, "REST"))
        hConnection->m_llRestartAt = static_cast<long long>(ullOffset);
    return true;
}
