// A file replaced whole for a collector that may read it at any moment: a reader holding the
// old file keeps it whole, the new one has its contents and mode, nothing else is left in the
// folder, and a path that would need a link followed or a folder written that cannot be is
// refused.
#include "core/output/ReplaceFile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList Entries(const QTemporaryDir& dir)
{
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(ReplaceFile, ReplacesWholeAndLeavesNothingElse)
{
    QTemporaryDir dir;
    const std::string strPath = dir.filePath(QStringLiteral("qordal.prom")).toStdString();
    const mode_t oldMask = ::umask(022);
    std::string strError;
    ASSERT_TRUE(CheckReplaceable(strPath, strError)) << strError;
    ASSERT_TRUE(ReplaceFile(strPath, "first\n", strError)) << strError;
    const int fdOld = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fdOld, 0);
    ASSERT_TRUE(ReplaceFile(strPath, "second, longer\n", strError)) << strError;
    ::umask(oldMask);

    EXPECT_EQ(ReadFile(strPath), "second, longer\n");
    // The reader that opened the old file still reads it whole: a new file took the name.
    char szOld[32] = {};
    EXPECT_EQ(::pread(fdOld, szOld, sizeof szOld - 1, 0), 6);
    EXPECT_STREQ(szOld, "first\n");
    ::close(fdOld);
    struct stat st = {};
    ASSERT_EQ(::stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("qordal.prom")});

    // A bare name is a file of the current folder.
    const QString strOldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_TRUE(ReplaceFile("bare.prom", "bare\n", strError)) << strError;
    QDir::setCurrent(strOldCwd);
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("bare.prom")).toStdString()), "bare\n");
}

TEST(ReplaceFile, RefusesWhatItCannotReplace)
{
    QTemporaryDir dir;
    const std::string strFolder = dir.path().toStdString();
    const std::string strTarget = strFolder + "/target";
    std::ofstream(strTarget) << "keep";
    ASSERT_EQ(::symlink(strTarget.c_str(), (strFolder + "/link.prom").c_str()), 0);
    ASSERT_EQ(::mkdir((strFolder + "/sub").c_str(), 0755), 0);
    const struct
    {
        std::string strPath;
        std::string strNamed; // in the reason
    } cases[] = {
        {strFolder + "/link.prom", "symbolic link"},
        {strFolder + "/sub", "folder"},
        {strFolder + "/", "folder"},
        {strFolder + "/missing/x.prom", "missing"},
        {strTarget + "/x.prom", "target"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strPath);
        std::string strError;
        EXPECT_FALSE(CheckReplaceable(c.strPath, strError));
        EXPECT_NE(strError.find(c.strNamed), std::string::npos) << strError;
        strError.clear();
        EXPECT_FALSE(ReplaceFile(c.strPath, "new\n", strError));
        EXPECT_NE(strError.find(c.strPath), std::string::npos) << strError;
    }
    // Nothing behind the link was written, and nothing was left behind.
    EXPECT_EQ(ReadFile(strTarget), "keep");
    EXPECT_EQ(Entries(dir), (QStringList{QStringLiteral("link.prom"), QStringLiteral("sub"),
                                         QStringLiteral("target")}));
    // A folder this user may not write (root may write any).
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod((strFolder + "/sub").c_str(), 0555), 0);
        std::string strError;
        EXPECT_FALSE(CheckReplaceable(strFolder + "/sub/x.prom", strError));
        EXPECT_NE(strError.find("cannot be written"), std::string::npos) << strError;
        ::chmod((strFolder + "/sub").c_str(), 0755);
    }
}
