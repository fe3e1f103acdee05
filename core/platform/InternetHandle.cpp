#include "core/platform/InternetHandle.h"

#include "core/platform/InternetTransfer.h"
#include "core/platform/LastError.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace {

// Every live handle, so a stale or foreign pointer is refused instead of followed.
std::mutex g_handlesMutex;
std::unordered_set<const CInternetHandle*> g_handles;
// Counts the handles closed, so a thread may skip the lock for the handle it validated last:
// a transfer reads a million times per GiB through one handle.
std::atomic<std::uint64_t> g_nClosed{0};
thread_local const CInternetHandle* t_pValidated = nullptr;
thread_local std::uint64_t t_nValidatedAt = 0;

constexpr long kGoodbyeTimeoutSeconds = 1;

} // namespace

// Process defaults, settable with InternetSetOption on no handle; like the system library's own.
std::atomic<DWORD> g_dwDefaultConnectTimeout{60000};
std::atomic<DWORD> g_dwDefaultReceiveTimeout{60000};

CInternetHandle::CInternetHandle(EKind kind, CInternetHandle* pParent, void* pContext)
    : m_kind(kind), m_pParent(pParent), m_pContext(pContext)
{
    if (pParent != nullptr) {
        pParent->m_children.push_back(this);
        m_pfnCallback = pParent->m_pfnCallback;
    }
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_handles.insert(this);
}

CInternetHandle::~CInternetHandle()
{
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        g_handles.erase(this);
        g_nClosed.fetch_add(1, std::memory_order_release);
    }
    // The transfer goes before the multi handle that runs it.
    m_pTransfer.reset();
    if (m_pMulti != nullptr) {
        // Closing says goodbye to an FTP server and waits for its reply as long as the last
        // transfer added would have; a silent server must not hold the closing thread that long,
        // and after a cancel nobody waits for the reply at all.
        if (CURL* pEasy = curl_easy_init()) {
            curl_easy_setopt(pEasy, CURLOPT_SERVER_RESPONSE_TIMEOUT, kGoodbyeTimeoutSeconds);
            curl_easy_setopt(pEasy, CURLOPT_TIMEOUT_MS,
                             AbortRequested() ? 1L : kGoodbyeTimeoutSeconds * 1000);
            curl_multi_add_handle(m_pMulti, pEasy);
            curl_multi_remove_handle(m_pMulti, pEasy);
            curl_easy_cleanup(pEasy);
        }
        curl_multi_cleanup(m_pMulti);
    }
    curl_slist_free_all(m_pHeaderList);
}

CInternetHandle* CInternetHandle::FromHandle(HINTERNET h)
{
    if (h != nullptr && h == t_pValidated &&
        g_nClosed.load(std::memory_order_acquire) == t_nValidatedAt)
        return h;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        if (h != nullptr && g_handles.count(h) != 0) {
            t_pValidated = h;
            t_nValidatedAt = g_nClosed.load(std::memory_order_relaxed);
            return h;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

CInternetHandle* CInternetHandle::FromHandle(HINTERNET h, EKind kind)
{
    CInternetHandle* pHandle = FromHandle(h);
    if (pHandle != nullptr && pHandle->m_kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return pHandle;
}

void CInternetHandle::Close(CInternetHandle* h)
{
    while (!h->m_children.empty())
        Close(h->m_children.back());
    if (h->m_pParent != nullptr) {
        auto& siblings = h->m_pParent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), h), siblings.end());
    }
    delete h;
}

const CInternetHandle* CInternetHandle::Session() const
{
    const CInternetHandle* h = this;
    while (h->m_pParent != nullptr)
        h = h->m_pParent;
    return h;
}

bool CInternetHandle::AbortRequested() const
{
    const std::atomic<bool>* pAbort = Session()->m_pAbort;
    return pAbort != nullptr && pAbort->load(std::memory_order_relaxed);
}

DWORD CInternetHandle::ConnectTimeout() const
{
    for (const CInternetHandle* h = this; h != nullptr; h = h->m_pParent)
        if (h->m_dwConnectTimeout != 0)
            return h->m_dwConnectTimeout;
    return g_dwDefaultConnectTimeout;
}

DWORD CInternetHandle::ReceiveTimeout() const
{
    for (const CInternetHandle* h = this; h != nullptr; h = h->m_pParent)
        if (h->m_dwReceiveTimeout != 0)
            return h->m_dwReceiveTimeout;
    return g_dwDefaultReceiveTimeout;
}

void CInternetHandle::ReportStatus(DWORD dwStatus, const std::string& strInfo)
{
    if (m_pfnCallback == nullptr)
        return;
    std::string strText = strInfo; // the callback gets a writable, NUL-terminated copy
    m_pfnCallback(this, m_pContext, dwStatus, strText.data(),
                  static_cast<DWORD>(strText.size() + 1));
}
