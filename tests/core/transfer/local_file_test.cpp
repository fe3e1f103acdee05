/*
 * Tests of CLocalFile against the real file system inside temporary folders. They cover opening
 * with create and no-truncate flags, reading and writing, failures that carry the system's error
 * number, writes gathered until Flush, and Discard removing a name. Files are made with standard
 * streams and read back whole through Contents to compare the bytes.
 */
#include "core/platform/LastError.h"
#include "core/transfer/LocalFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace {
std::string Contents(const std::string& strPath)
{
    // Binary mode, so the bytes come back exactly as written.
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

TEST(LocalFile, CreateTruncatesUnlessNoTruncate)
{
    QTemporaryDir dir;
    const std::string strPath = dir.filePath("f").toStdString();
    std::ofstream(strPath) << "old";
    int nError = 0;
    {
        CLocalFile file;
        // NoTruncate keeps "old", and SeekToEnd puts the write after it, giving "old+new".
        ASSERT_TRUE(file.Open(strPath, CLocalFile::modeCreate | CLocalFile::modeNoTruncate |
                                           CLocalFile::modeWrite));
        ASSERT_TRUE(file.SeekToEnd(nError));
        ASSERT_TRUE(file.Write("+new", 4, nError));
    } // closes itself
    EXPECT_EQ(Contents(strPath), "old+new");

    CLocalFile file;
    // Without NoTruncate the same create empties the file, so the single byte "x" is all that
    // remains.
    ASSERT_TRUE(file.Open(strPath, CLocalFile::modeCreate | CLocalFile::modeWrite));
    ASSERT_TRUE(file.Write("x", 1, nError));
    file.Close();
    EXPECT_EQ(Contents(strPath), "x");
    EXPECT_TRUE(CLocalFile::Exists(strPath));
    EXPECT_TRUE(CLocalFile::Remove(strPath));
    EXPECT_FALSE(CLocalFile::Exists(strPath));
}

TEST(LocalFile, FailuresCarryTheOsError)
{
    QTemporaryDir dir;
    CLocalFile file;
    // Cleared first, so the ENOENT checked below comes from this Open and not from an earlier
    // call.
    SetLastError(0);
    EXPECT_FALSE(file.Open(dir.filePath("missing/f").toStdString(),
                           CLocalFile::modeCreate | CLocalFile::modeWrite));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    // A folder is no file to read or write.
    for (unsigned nFlags :
         {unsigned(CLocalFile::modeRead), CLocalFile::modeCreate | CLocalFile::modeWrite}) {
        // Both a read open and a create-write open of the folder must fail and leave the file
        // closed.
        EXPECT_FALSE(file.Open(dir.path().toStdString(), nFlags));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EISDIR));
        EXPECT_FALSE(file.IsOpen());
    }

    // Writing to a file opened for reading fails with the system's reason.
    const std::string strPath = dir.filePath("r").toStdString();
    std::ofstream(strPath) << "abc";
    ASSERT_TRUE(file.Open(strPath, CLocalFile::modeRead));
    int nError = 0;
    // The file is open only for reading, so the system refuses the write with EBADF.
    EXPECT_FALSE(file.Write("x", 1, nError));
    EXPECT_EQ(nError, EBADF);
    char buf[8];
    DWORD dwRead = 0;
    ASSERT_TRUE(file.Read(buf, sizeof buf, dwRead, nError));
    EXPECT_EQ(dwRead, 3u);
    // A read at the end succeeds with zero bytes rather than failing.
    ASSERT_TRUE(file.Read(buf, sizeof buf, dwRead, nError));
    EXPECT_EQ(dwRead, 0u);
}

// Writes are gathered: a refusal of the disk shows when they are written out, by Flush.
TEST(LocalFile, FlushReportsWhatTheBufferedWritesMet)
{
    QTemporaryDir dir;
    const std::string strPath = dir.filePath("full").toStdString();
    // Character device 1:7 is the Linux full device, where every write fails with ENOSPC.
    if (::mknod(strPath.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device file here (needs root)";
    CLocalFile file;
    ASSERT_TRUE(file.Open(strPath, CLocalFile::modeCreate | CLocalFile::modeWrite));
    int nError = 0;
    // The three bytes only enter the buffer, so this write succeeds.
    EXPECT_TRUE(file.Write("abc", 3, nError));
    EXPECT_FALSE(file.Flush(nError));
    EXPECT_EQ(nError, ENOSPC);

    // A write larger than the buffer goes out at once.
    const std::string strBig(CLocalFile::kWriteBuffer + 1, 'x');
    nError = 0;
    // kWriteBuffer + 1 bytes cannot be gathered, so the write reaches the device and fails itself.
    EXPECT_FALSE(file.Write(strBig.data(), static_cast<DWORD>(strBig.size()), nError));
    EXPECT_EQ(nError, ENOSPC);
}

TEST(LocalFile, DiscardRemovesTheNameAtOnce)
{
    QTemporaryDir dir;
    const std::string strPath = dir.filePath("big").toStdString();
    std::ofstream(strPath) << std::string(1 << 20, 'x');
    const std::string strTarget = dir.filePath("target").toStdString();
    std::ofstream(strTarget) << "kept";
    const std::string strLink = dir.filePath("link").toStdString();
    // The link points at target, to show that Discard removes the link and leaves its target
    // alone.
    ASSERT_EQ(::symlink(strTarget.c_str(), strLink.c_str()), 0);

    EXPECT_TRUE(CLocalFile::Discard(strPath));
    EXPECT_FALSE(CLocalFile::Exists(strPath));
    // A second file of that name is not touched by the first one's late release.
    std::ofstream(strPath) << "next";
    EXPECT_TRUE(CLocalFile::Discard(strLink));
    EXPECT_EQ(Contents(strTarget), "kept");
    EXPECT_EQ(Contents(strPath), "next");

    // Cleared so that ENOENT is known to come from this Discard.
    errno = 0;
    EXPECT_FALSE(CLocalFile::Discard(dir.filePath("missing").toStdString()));
    EXPECT_EQ(errno, ENOENT);
}
