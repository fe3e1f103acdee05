#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Writes all nSize bytes at pData to fd, going on after a signal and a short write. False with
// errno set (EIO when the file takes no more) otherwise.
bool WriteAll(int fd, const void* pData, std::size_t nSize);

// A file that only this process can have created, in a given folder. No path that someone else
// prepared (a symbolic or hard link, a FIFO, a device) is ever opened: the file is anonymous
// (O_TMPFILE), or, where the filesystem has no anonymous files, made under a fresh unique name
// with O_CREAT|O_EXCL|O_NOFOLLOW. The descriptor is owned and closed with the object.
class CPrivateFile
{
public:
    enum class Use {
        // Never given a name: a name made for the fallback is removed at once, so the file
        // disappears with the process however it ends.
        Scratch,
        // May be given a name later with NameAs; a name made for the fallback stays until then
        // and is removed by the destructor when the file was not named.
        Nameable,
    };

    CPrivateFile() = default;
    ~CPrivateFile();
    CPrivateFile(CPrivateFile&& other) noexcept;
    CPrivateFile& operator=(CPrivateFile&& other) noexcept;
    CPrivateFile(const CPrivateFile&) = delete;
    CPrivateFile& operator=(const CPrivateFile&) = delete;

    // Opens a new, empty file in strFolder for reading and writing, with the permission bits
    // mode (less the umask). On failure IsOpen() is false and Error() holds the errno.
    static CPrivateFile Create(const std::string& strFolder, mode_t mode, Use use);
    // What Create falls back on where O_TMPFILE is not supported; callable directly.
    static CPrivateFile CreateWithUniqueName(const std::string& strFolder, mode_t mode, Use use);

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // The errno of the last step that failed; 0 when none did.
    int Error() const { return m_nError; }
    // strerror of Error().
    std::string ErrorText() const;

    // Gives the file the name strName (no '/') in its folder in one step, replacing a regular
    // file of that name: a reader sees the old file or the new one, never neither. Fails (false,
    // Error() set) when that name is anything but a regular file (EISDIR for a folder, ELOOP for
    // a symbolic link, EEXIST for anything else), when strName is not a plain name (EINVAL), or
    // when the file was made as Use::Scratch (EINVAL). The descriptor stays open either way.
    bool NameAs(const std::string& strName);

    // Closes the descriptor (and removes a fallback name not given away); the object is then
    // empty.
    void Close();

private:
    CPrivateFile(int fd, std::string strFolder, std::string strFallbackName, Use use);
    bool Fail(int nError);
    // Links the file under a fresh unique name in its folder; that name, or empty with
    // m_nError set.
    std::string LinkUnderUniqueName();

    int m_fd = -1;
    int m_nError = 0;
    Use m_use = Use::Scratch;
    std::string m_strFolder;
    // The name the fallback made, while the file still has it and has not been named.
    std::string m_strFallbackName;
};
