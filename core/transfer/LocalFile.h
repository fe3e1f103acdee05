#pragma once

#include "core/platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The local file of a transfer. Failures return false with the operating system's error number
// (errno): Open leaves it in the thread's last error, the other operations in nOsError, the code
// the transfer dialogs put in their error texts. The file closes itself on destruction.
// Writes are gathered in a buffer of kWriteBuffer bytes, so a transfer moving 1 KB at a time
// does not cost a system call per KB; Flush hands them to the system and reports what failed.
class CLocalFile
{
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        shareDenyWrite = 0x0020,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };

    CLocalFile() = default;
    ~CLocalFile();
    CLocalFile(const CLocalFile&) = delete;
    CLocalFile& operator=(const CLocalFile&) = delete;

    // modeCreate creates the file or empties an existing one, unless modeNoTruncate is added.
    // Linux has no sharing modes: shareDenyWrite is accepted but keeps nobody out.
    // Only a regular file or a device is opened: a FIFO or a socket is refused at once, never
    // waited on (ENXIO; EISDIR for a folder).
    bool Open(const std::string& strPath, unsigned nOpenFlags);
    // Opens, for writing, a new file in strFolder that has no name and that nothing else can
    // open: nothing found in the folder is followed or waited on, and the file is gone with its
    // descriptor, however the process ends.
    bool OpenPrivate(const std::string& strFolder);
    bool IsOpen() const { return m_fd >= 0; }
    // Writes out what is buffered; a writer that must know the data reached the file calls
    // Flush first, since Close cannot report.
    bool Flush(int& nOsError);
    void Close();

    bool SeekToEnd(int& nOsError);
    bool Seek(std::uint64_t nOffset, int& nOsError);
    // Empties the file and moves to its start.
    bool Truncate(int& nOsError);
    bool GetLength(std::uint64_t& nLength, int& nOsError);
    // Writes all of the bytes (into the buffer; a full buffer is written out).
    bool Write(const void* pBuffer, DWORD dwCount, int& nOsError);
    // The same without a copy: room for up to dwCount (at most kWriteBuffer) bytes at the end of
    // the buffer, writing out a full one first (null on failure, with its error), to be filled
    // by the caller and kept with EndWrite. A download reads straight into it.
    char* BeginWrite(DWORD dwCount, int& nOsError);
    void EndWrite(DWORD dwCount) { m_nBuffered += dwCount; }
    // Reads up to dwCount bytes; 0 at the end of the file.
    bool Read(void* pBuffer, DWORD dwCount, DWORD& dwRead, int& nOsError);

    static bool Exists(const std::string& strPath);
    static bool Remove(const std::string& strPath);
    // Removes the name at once and gives the file's space back on another thread: for a large
    // file that takes the kernel a while (a fifth of a second for 1 GiB in memory), and a
    // measurement's result need not wait for it.
    static bool Discard(const std::string& strPath);

    static constexpr DWORD kWriteBuffer = 128 * 1024;

private:
    bool WriteOut(const char* p, std::size_t nCount, int& nOsError);

    int m_fd = -1;
    bool m_bPrivate = false;
    std::unique_ptr<char[]> m_pWriteBuffer;
    std::size_t m_nBuffered = 0;
};
