/*
 * Tests CPrivateFile through both factories in kWays, each test running once per factory. Every
 * test gets its own temporary folder, and Make opens the file there with mode 0640. The checks
 * cover four things: a Scratch file can never be given a name, and a Nameable file that is never
 * named leaves nothing behind; NameAs replaces only a regular file and takes only a plain name; a
 * missing folder fails with ENOENT. Error() holds an errno value, with 0 meaning no error.
 */
#include "core/platform/PrivateFile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Maker = CPrivateFile (*)(const std::string&, mode_t, CPrivateFile::Use);

// Pairs the factory with the suffix that INSTANTIATE_TEST_SUITE_P puts on each test's name.
struct Way
{
    const char* pName;
    Maker make;
};

// Both ways of making the file: the anonymous one, and the unique name it falls back on.
const Way kWays[] = {{"Anonymous", &CPrivateFile::Create},
                     {"UniqueName", &CPrivateFile::CreateWithUniqueName}};

// m_dir is a new temporary folder for each test and is removed when the fixture ends.
class PrivateFile : public ::testing::TestWithParam<Way>
{
protected:
    QTemporaryDir m_dir;
    std::string Folder() const { return m_dir.path().toStdString(); }
    std::string Path(const char* pName) const { return Folder() + "/" + pName; }
    // Lists hidden and system entries too, so a leftover temporary name would show up here.
    QStringList Names() const
    {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    CPrivateFile Make(CPrivateFile::Use use) const { return GetParam().make(Folder(), 0640, use); }
};

// Writes through the raw descriptor and counts anything short of the whole string as a failure.
void Write(const CPrivateFile& file, const std::string& str)
{
    ASSERT_EQ(::write(file.Fd(), str.data(), str.size()), static_cast<ssize_t>(str.size()));
}

} // namespace

TEST_P(PrivateFile, AScratchFileNeverHasAName)
{
    CPrivateFile file = Make(CPrivateFile::Use::Scratch);
    ASSERT_TRUE(file.IsOpen()) << file.ErrorText();
    Write(file, "data");
    EXPECT_TRUE(Names().isEmpty()) << Names().join(' ').toStdString();
    // A Scratch file refuses every name with EINVAL, even a plain one that a Nameable file would
    // take.
    EXPECT_FALSE(file.NameAs("qordal.tmp"));
    EXPECT_EQ(file.Error(), EINVAL);
    EXPECT_TRUE(Names().isEmpty());
}

TEST_P(PrivateFile, AnUnnamedFileLeavesNothingBehind)
{
    {
        CPrivateFile file = Make(CPrivateFile::Use::Nameable);
        ASSERT_TRUE(file.IsOpen()) << file.ErrorText();
        // The moved-from object must report closed, so only the moved-to object owns the file when
        // the block ends.
        CPrivateFile moved = std::move(file);
        EXPECT_FALSE(file.IsOpen());
        Write(moved, "data");
    }
    EXPECT_TRUE(Names().isEmpty()) << Names().join(' ').toStdString();
}

// What the name may already be when the file is given it: only a regular file is replaced, and
// nothing that the name leads to is ever written.
TEST_P(PrivateFile, IsNamedOverARegularFileOnly)
{
    // prepare puts something at the target name, and may point it at the victim; nError is the
    // errno NameAs should leave.
    struct Case
    {
        const char* pWhat;
        std::function<void(const std::string&, const std::string&)> prepare; // (target, victim)
        int nError;                                                          // 0: named
    };
    const Case cases[] = {
        {"no file", [](const std::string&, const std::string&) {}, 0},
        {"a regular file",
         [](const std::string& t, const std::string&) { std::ofstream(t) << "old"; }, 0},
        {"a hard link to another file",
         [](const std::string& t, const std::string& v) {
             // The target shares its inode with the victim, so writing through the old name would
             // change "victim"; naming must replace the entry instead.
             ASSERT_EQ(::link(v.c_str(), t.c_str()), 0);
         },
         0},
        {"a symbolic link",
         [](const std::string& t, const std::string& v) {
             // Both symbolic-link cases fail with ELOOP, and the victim and the missing ".none"
             // file stay untouched, as the entry count of 2 confirms.
             ASSERT_EQ(::symlink(v.c_str(), t.c_str()), 0);
         },
         ELOOP},
        {"a dangling symbolic link",
         [](const std::string& t, const std::string& v) {
             ASSERT_EQ(::symlink((v + ".none").c_str(), t.c_str()), 0);
         },
         ELOOP},
        {"a FIFO",
         [](const std::string& t, const std::string&) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); },
         EEXIST},
        {"a folder",
         [](const std::string& t, const std::string&) { ASSERT_EQ(::mkdir(t.c_str(), 0700), 0); },
         EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        // Each case gets its own folder, so what one case prepares cannot affect the next.
        QTemporaryDir dir;
        const std::string strFolder = dir.path().toStdString();
        const std::string strTarget = strFolder + "/new";
        const std::string strVictim = strFolder + "/victim";
        std::ofstream(strVictim) << "victim";
        c.prepare(strTarget, strVictim);

        CPrivateFile file = GetParam().make(strFolder, 0640, CPrivateFile::Use::Nameable);
        ASSERT_TRUE(file.IsOpen()) << file.ErrorText();
        Write(file, "fresh");
        const bool bNamed = file.NameAs("new");
        EXPECT_EQ(bNamed, c.nError == 0);
        EXPECT_EQ(file.Error(), c.nError) << file.ErrorText();
        // Closed before the checks read the target back.
        file.Close();

        EXPECT_EQ(ReadFile(strVictim), "victim");
        struct stat st = {};
        // The target exists in every case, either as the new file or as whatever prepare left
        // there.
        ASSERT_EQ(::lstat(strTarget.c_str(), &st), 0);
        if (bNamed) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            // A link count of 1 shows the named file shares no inode with the victim, even in the
            // hard-link case.
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(ReadFile(strTarget), "fresh");
        }
        // Nothing else was left in the folder: the target, the victim, and no temporary name.
        EXPECT_EQ(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .size(),
            2);
    }
}

TEST_P(PrivateFile, TakesOnlyAPlainName)
{
    CPrivateFile file = Make(CPrivateFile::Use::Nameable);
    ASSERT_TRUE(file.IsOpen());
    // Each of these fails with EINVAL: empty, the dot names, and anything with a slash. The file
    // stays nameable afterwards, so the plain "new" still succeeds.
    for (const char* pName : {"", ".", "..", "sub/new", "/tmp/new"}) {
        EXPECT_FALSE(file.NameAs(pName)) << pName;
        EXPECT_EQ(file.Error(), EINVAL) << pName;
    }
    EXPECT_TRUE(file.NameAs("new"));
}

TEST_P(PrivateFile, AMissingFolderIsAnError)
{
    CPrivateFile file = GetParam().make(Path("none"), 0600, CPrivateFile::Use::Scratch);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Error(), ENOENT);
    // ErrorText is the system's message for the error code.
    EXPECT_EQ(file.ErrorText(), "No such file or directory");
}

// Tests are named by pName, e.g. Ways/PrivateFile.AMissingFolderIsAnError/Anonymous.
INSTANTIATE_TEST_SUITE_P(Ways, PrivateFile, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.pName); });
