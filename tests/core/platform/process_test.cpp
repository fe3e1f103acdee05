/*
 * Tests the process and file helpers: waiting on another process, copying over a file, deleting,
 * starting a program, and finding our own path. WriteFile and ModeOf set up files and read back
 * their permission bits.
 */
#include "core/platform/Process.h"
#include "support/TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

void WriteFile(const std::string& strPath, const std::string& strContents, mode_t mode)
{
    std::ofstream(strPath, std::ios::binary) << strContents;
    ::chmod(strPath.c_str(), mode);
}

mode_t ModeOf(const std::string& strPath)
{
    struct stat st
    {
    };
    ::stat(strPath.c_str(), &st);
    // Keeps the permission and special bits and drops the file type; e.g. a regular file's 0100750
    // gives 0750. If stat fails, st stays zeroed and the result is 0.
    return st.st_mode & 07777;
}

} // namespace

TEST(Process, WaitsForARunningProcessOnly)
{
    QProcess child;
    child.start(QStringLiteral("cat"), {});
    ASSERT_TRUE(child.waitForStarted());
    const DWORD nPid = static_cast<DWORD>(child.processId());

    bool bWaited = false;
    // WaitForProcess blocks until the child ends, so it runs on a thread while the main thread
    // closes cat's input.
    std::thread waiter([&] { bWaited = WaitForProcess(nPid); });
    child.closeWriteChannel(); // cat ends at the end of its input
    waiter.join();
    EXPECT_TRUE(bWaited);
    ASSERT_TRUE(child.waitForFinished());

    // Gone, no process at all, and ourselves: nothing to wait for.
    EXPECT_FALSE(WaitForProcess(nPid));
    EXPECT_FALSE(WaitForProcess(0));
    // Process 0 and our own process both return false at once.
    EXPECT_FALSE(WaitForProcess(GetCurrentProcessId()));
}

TEST(Process, CopyReplacesTheTargetKeepingItsPermissions)
{
    QTemporaryDir dir;
    const std::string strDir = dir.path().toStdString();
    const std::string strSource = strDir + "/new";
    const std::string strTarget = strDir + "/old";
    WriteFile(strSource, std::string(200000, 'n'), 0644);
    WriteFile(strTarget, "old contents", 0750);

    ASSERT_TRUE(CopyFileReplacing(strSource, strTarget));
    EXPECT_EQ(ReadFile(strTarget), std::string(200000, 'n'));
    // An existing target keeps its own 0750, not the source's 0644.
    EXPECT_EQ(ModeOf(strTarget), 0750u);

    // A new target takes the source's bits.
    ASSERT_TRUE(CopyFileReplacing(strSource, strDir + "/fresh"));
    EXPECT_EQ(ModeOf(strDir + "/fresh"), 0644u);

    // A missing source changes nothing.
    EXPECT_FALSE(CopyFileReplacing(strDir + "/missing", strTarget));
    EXPECT_EQ(ReadFile(strTarget), std::string(200000, 'n'));

    // No temporary copy is left behind.
    QDir listing(dir.path());
    // Exactly new, old and fresh.
    EXPECT_EQ(listing.entryList(QDir::Files).size(), 3)
        << listing.entryList().join(' ').toStdString();

    EXPECT_TRUE(DeleteFile(strSource));
    // The second delete fails because the file is already gone.
    EXPECT_FALSE(DeleteFile(strSource));
}

TEST(Process, StartsAProgramWithoutOurDescriptors)
{
    QTemporaryDir dir;
    const std::string strOut = dir.path().toStdString() + "/fds";
    // A descriptor the child could inherit, were it not closed for it.
    const int fdLeak = ::open("/dev/null", O_RDONLY);
    // open takes the lowest free descriptor, which is at least 3 once the standard streams are
    // open.
    ASSERT_GE(fdLeak, 3);
    // With sh -c, the argument after the script becomes $0. The shell lists its own descriptors
    // into a temporary file and renames it, so strOut appears only when it is complete.
    ASSERT_TRUE(
        CreateProcess({"sh", "-c", "ls /proc/$$/fd > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"", strOut}));
    // Polls until the rename has happened.
    EXPECT_TRUE(Eventually([&] { return ::access(strOut.c_str(), F_OK) == 0; }));
    std::istringstream fds(ReadFile(strOut));
    std::string strFd;
    while (fds >> strFd)
        EXPECT_NE(strFd, std::to_string(fdLeak));
    ::close(fdLeak);

    EXPECT_FALSE(CreateProcess({dir.path().toStdString() + "/no-such-program"}));
    EXPECT_FALSE(GetModuleFileName().empty());
    // The module path must be absolute.
    EXPECT_EQ(GetModuleFileName()[0], '/');
}
