#include "core/platform/PrivateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace {

// Each try at a unique name fails only when the name exists; a few dozen random names all taken
// means someone is flooding the folder, not bad luck.
constexpr int kNameTries = 64;

std::string RandomName()
{
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the random source the process ID and the clock still keep two runs apart; the
        // O_EXCL create is what makes the file ours either way.
        struct timespec ts = {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        const unsigned long long n = (static_cast<unsigned long long>(::getpid()) << 32) ^
                                     static_cast<unsigned long long>(ts.tv_nsec) ^
                                     static_cast<unsigned long long>(ts.tv_sec);
        std::memcpy(bytes, &n, sizeof bytes);
    }
    char szName[32];
    std::snprintf(szName, sizeof szName, ".qordal-%02x%02x%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    return szName;
}

std::string Join(const std::string& strFolder, const std::string& strName)
{
    if (strFolder.empty())
        return strName;
    return strFolder.back() == '/' ? strFolder + strName : strFolder + "/" + strName;
}

} // namespace

CPrivateFile::CPrivateFile(int fd, std::string strFolder, std::string strFallbackName, Use use)
    : m_fd(fd), m_use(use), m_strFolder(std::move(strFolder)),
      m_strFallbackName(std::move(strFallbackName))
{
}

CPrivateFile::~CPrivateFile()
{
    Close();
}

CPrivateFile::CPrivateFile(CPrivateFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_nError(std::exchange(other.m_nError, 0)),
      m_use(other.m_use), m_strFolder(std::move(other.m_strFolder)),
      m_strFallbackName(std::move(other.m_strFallbackName))
{
    other.m_strFallbackName.clear();
}

CPrivateFile& CPrivateFile::operator=(CPrivateFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_nError = std::exchange(other.m_nError, 0);
        m_use = other.m_use;
        m_strFolder = std::move(other.m_strFolder);
        m_strFallbackName = std::move(other.m_strFallbackName);
        other.m_strFallbackName.clear();
    }
    return *this;
}

CPrivateFile CPrivateFile::Create(const std::string& strFolder, mode_t mode, Use use)
{
    const char* pFolder = strFolder.empty() ? "." : strFolder.c_str();
    // A scratch file is opened O_EXCL as well, so that not even this process can link it later.
    int nFlags = O_TMPFILE | O_RDWR | O_CLOEXEC;
    if (use == Use::Scratch)
        nFlags |= O_EXCL;
    const int fd = ::open(pFolder, nFlags, mode);
    if (fd >= 0)
        return CPrivateFile(fd, strFolder, std::string(), use);
    // EOPNOTSUPP: the filesystem has no anonymous files (some network and FUSE filesystems);
    // EISDIR and EINVAL: a kernel that predates O_TMPFILE. Anything else (no such folder, no
    // permission, disk full) the fallback would meet as well.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return CreateWithUniqueName(strFolder, mode, use);
    CPrivateFile failed;
    failed.m_nError = errno;
    return failed;
}

CPrivateFile CPrivateFile::CreateWithUniqueName(const std::string& strFolder, mode_t mode, Use use)
{
    CPrivateFile failed;
    for (int i = 0; i < kNameTries; ++i) {
        const std::string strName = RandomName();
        const std::string strPath = Join(strFolder, strName);
        // O_EXCL never opens what exists, a symbolic link included; O_NONBLOCK is for safety
        // should a future change drop O_EXCL.
        const int fd = ::open(
            strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR)
                continue;
            failed.m_nError = errno;
            return failed;
        }
        if (use == Use::Scratch) {
            ::unlink(strPath.c_str());
            return CPrivateFile(fd, strFolder, std::string(), use);
        }
        return CPrivateFile(fd, strFolder, strName, use);
    }
    failed.m_nError = EEXIST;
    return failed;
}

std::string CPrivateFile::ErrorText() const
{
    return std::strerror(m_nError);
}

bool CPrivateFile::Fail(int nError)
{
    m_nError = nError;
    return false;
}

std::string CPrivateFile::LinkUnderUniqueName()
{
    // linkat through /proc/self/fd gives an O_TMPFILE file a name without privileges
    // (AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH); linkat never replaces an existing name.
    char szSelf[64];
    std::snprintf(szSelf, sizeof szSelf, "/proc/self/fd/%d", m_fd);
    for (int i = 0; i < kNameTries; ++i) {
        const std::string strName = RandomName();
        if (::linkat(AT_FDCWD, szSelf, AT_FDCWD, Join(m_strFolder, strName).c_str(),
                     AT_SYMLINK_FOLLOW) == 0)
            return strName;
        if (errno != EEXIST) {
            m_nError = errno;
            return std::string();
        }
    }
    m_nError = EEXIST;
    return std::string();
}

bool CPrivateFile::NameAs(const std::string& strName)
{
    if (m_fd < 0)
        return Fail(EBADF);
    if (m_use == Use::Scratch || strName.empty() || strName == "." || strName == ".." ||
        strName.find('/') != std::string::npos)
        return Fail(EINVAL);
    const std::string strTarget = Join(m_strFolder, strName);
    struct stat st = {};
    if (::lstat(strTarget.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Fail(EISDIR);
        if (S_ISLNK(st.st_mode))
            return Fail(ELOOP);
        if (!S_ISREG(st.st_mode))
            return Fail(EEXIST);
    } else if (errno != ENOENT) {
        return Fail(errno);
    }
    // rename replaces the directory entry itself and never follows what it replaces, so
    // whatever the name came to be after the check, nothing behind it is written.
    std::string strFrom = m_strFallbackName;
    if (strFrom.empty()) {
        strFrom = LinkUnderUniqueName();
        if (strFrom.empty())
            return false;
    }
    if (::rename(Join(m_strFolder, strFrom).c_str(), strTarget.c_str()) != 0) {
        const int nError = errno;
        if (m_strFallbackName.empty())
            ::unlink(Join(m_strFolder, strFrom).c_str());
        return Fail(nError);
    }
    m_strFallbackName.clear();
    m_nError = 0;
    return true;
}

void CPrivateFile::Close()
{
    if (!m_strFallbackName.empty()) {
        ::unlink(Join(m_strFolder, m_strFallbackName).c_str());
        m_strFallbackName.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool WriteAll(int fd, const void* pData, std::size_t nSize)
{
    const auto* p = static_cast<const char*>(pData);
    while (nSize > 0) {
        const ssize_t n = ::write(fd, p, nSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        nSize -= static_cast<std::size_t>(n);
    }
    return true;
}
