#include "core/transfer/LocalFile.h"

#include "core/platform/LastError.h"
#include "core/platform/PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

CLocalFile::~CLocalFile()
{
    Close();
}

bool CLocalFile::Open(const std::string& strPath, unsigned nOpenFlags)
{
    Close();
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end, beyond any cancel.
    int nFlags = O_CLOEXEC | O_NONBLOCK | ((nOpenFlags & modeWrite) ? O_WRONLY : O_RDONLY);
    if (nOpenFlags & modeCreate)
        nFlags |= (nOpenFlags & modeNoTruncate) ? O_CREAT : O_CREAT | O_TRUNC;
    do
        m_fd = ::open(strPath.c_str(), nFlags, 0666);
    while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        SetLastError(static_cast<DWORD>(errno));
        return false;
    }
    // A folder opens for reading, but there is no file in it to send; a FIFO or a socket would
    // hold the transfer up. (A device, /dev/null say, is the user's explicit choice.)
    struct stat st = {};
    if (::fstat(m_fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
        const int nError = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        Close();
        SetLastError(static_cast<DWORD>(nError));
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    if ((nOpenFlags & modeWrite) && !m_pWriteBuffer)
        m_pWriteBuffer.reset(new char[kWriteBuffer]);
    return true;
}

bool CLocalFile::OpenPrivate(const std::string& strFolder)
{
    Close();
    CPrivateFile file = CPrivateFile::Create(strFolder, 0600, CPrivateFile::Use::Scratch);
    if (!file.IsOpen()) {
        SetLastError(static_cast<DWORD>(file.Error()));
        return false;
    }
    m_fd = ::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0) {
        SetLastError(static_cast<DWORD>(errno));
        return false;
    }
    m_bPrivate = true;
    if (!m_pWriteBuffer)
        m_pWriteBuffer.reset(new char[kWriteBuffer]);
    return true;
}

bool CLocalFile::Flush(int& nOsError)
{
    const std::size_t nCount = m_nBuffered;
    m_nBuffered = 0;
    return nCount == 0 || WriteOut(m_pWriteBuffer.get(), nCount, nOsError);
}

void CLocalFile::Close()
{
    if (m_fd >= 0) {
        int nOsError = 0;
        Flush(nOsError);
        // The last descriptor of a nameless file gives its space back, which takes the kernel a
        // while for a large one (a fifth of a second for 1 GiB in memory): a measurement's
        // result need not wait for it.
        const int fd = std::exchange(m_fd, -1);
        if (std::exchange(m_bPrivate, false)) {
            try {
                std::thread([fd] { ::close(fd); }).detach();
                return;
            } catch (const std::system_error&) {
            }
        }
        ::close(fd);
    }
}

bool CLocalFile::SeekToEnd(int& nOsError)
{
    if (!Flush(nOsError))
        return false;
    if (::lseek(m_fd, 0, SEEK_END) < 0) {
        nOsError = errno;
        return false;
    }
    return true;
}

bool CLocalFile::Seek(std::uint64_t nOffset, int& nOsError)
{
    if (!Flush(nOsError))
        return false;
    if (::lseek(m_fd, static_cast<off_t>(nOffset), SEEK_SET) < 0) {
        nOsError = errno;
        return false;
    }
    return true;
}

bool CLocalFile::Truncate(int& nOsError)
{
    m_nBuffered = 0; // the file is emptied anyway
    if (::ftruncate(m_fd, 0) < 0) {
        nOsError = errno;
        return false;
    }
    return Seek(0, nOsError);
}

bool CLocalFile::GetLength(std::uint64_t& nLength, int& nOsError)
{
    if (!Flush(nOsError))
        return false;
    struct stat st;
    if (::fstat(m_fd, &st) < 0) {
        nOsError = errno;
        return false;
    }
    nLength = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool CLocalFile::Write(const void* pBuffer, DWORD dwCount, int& nOsError)
{
    if (!m_pWriteBuffer) // opened for reading: let the system refuse it
        return WriteOut(static_cast<const char*>(pBuffer), dwCount, nOsError);
    if (m_nBuffered + dwCount > kWriteBuffer && !Flush(nOsError))
        return false;
    if (dwCount >= kWriteBuffer)
        return WriteOut(static_cast<const char*>(pBuffer), dwCount, nOsError);
    std::memcpy(m_pWriteBuffer.get() + m_nBuffered, pBuffer, dwCount);
    m_nBuffered += dwCount;
    return true;
}

char* CLocalFile::BeginWrite(DWORD dwCount, int& nOsError)
{
    if (!m_pWriteBuffer) { // opened for reading
        nOsError = EBADF;
        return nullptr;
    }
    if (m_nBuffered + dwCount > kWriteBuffer && !Flush(nOsError))
        return nullptr;
    return m_pWriteBuffer.get() + m_nBuffered;
}

bool CLocalFile::WriteOut(const char* p, std::size_t nCount, int& nOsError)
{
    if (WriteAll(m_fd, p, nCount))
        return true;
    nOsError = errno;
    return false;
}

bool CLocalFile::Read(void* pBuffer, DWORD dwCount, DWORD& dwRead, int& nOsError)
{
    ssize_t n;
    do
        n = ::read(m_fd, pBuffer, dwCount);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        nOsError = errno;
        dwRead = 0;
        return false;
    }
    dwRead = static_cast<DWORD>(n);
    return true;
}

bool CLocalFile::Exists(const std::string& strPath)
{
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0;
}

bool CLocalFile::Remove(const std::string& strPath)
{
    return ::unlink(strPath.c_str()) == 0;
}

bool CLocalFile::Discard(const std::string& strPath)
{
    // While a descriptor holds the file, unlinking it only drops the name; the blocks are freed
    // when the descriptor is closed.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (::unlink(strPath.c_str()) != 0) {
        const int nError = errno;
        if (fd >= 0)
            ::close(fd);
        errno = nError;
        return false;
    }
    if (fd < 0)
        return true;
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
    }
    return true;
}
