/*
 * Tests how the ISP configuration is parsed and loaded, and how a base path is derived from the
 * program's path. Parse and Describe turn a text into one flat "[name]key=value;" string, so each
 * table case compares one line. The tests check which headers and entries are kept, that arbitrary
 * bytes parse, and that LoadFile refuses unreadable paths and anything over kMaxFileSize. The last
 * test shows that BasePathFromProgramPath drops an .exe suffix in any letter case and appends a
 * dot.
 */
#include "core/config/BasePath.h"
#include "core/config/IspConfig.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

// The sections and entries of a file, written as "[name]" and "key=value" lines.
std::string Describe(const CIspConfig& config)
{
    std::string str;
    // Sections come out in stored order, and keys are spelled through KeyName, not as written, so
    // "server = name" describes as "Server=name;".
    for (const CIspConfig::Section& section : config.m_sections) {
        str += "[" + section.strName + "]";
        for (const CIspConfig::Entry& entry : section.entries)
            str += std::string(CIspConfig::KeyName(entry.nKey)) + "=" + entry.strValue + ";";
    }
    // A config with no sections describes as "", which is how a case says nothing was kept.
    return str;
}

std::string Parse(const std::string& strFile)
{
    std::istringstream in(strFile);
    // A fresh object for each call, so no earlier parse can leak into the result.
    CIspConfig config;
    config.Parse(in);
    return Describe(config);
}

} // namespace

TEST(IspConfig, SectionHeaders)
{
    // The cases show that an empty name or an unclosed bracket drops the header and its entries.
    // Text after the first "]" is ignored, spaces inside the brackets are kept, and CR and outer
    // spaces are trimmed. Entries before any header are lost, and a repeated name makes a second
    // section.
    struct Case
    {
        const char* file;
        const char* parsed;
    } cases[] = {
        {"[A]\nServer=s", "[A]Server=s;"},
        {"[]\nServer=s", ""},
        {"[x\nServer=s", ""},
        {"[]]\nServer=s", "[]]Server=s;"},
        {"[A] rest\nServer=s", "[A]Server=s;"},
        {"[ A ]\nServer=s", "[ A ]Server=s;"},
        {"  [A]  \r\nServer=s\r\n", "[A]Server=s;"},
        {"[A]\n[bad\nServer=s\n[B]\nServer=t", "[A][B]Server=t;"}, // entries after a bad header
        {"Server=before\n[A]", "[A]"},
        {"[A]\nServer=1\n[A]\nServer=2", "[A]Server=1;[A]Server=2;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.file), c.parsed) << c.file;
}

TEST(IspConfig, Entries)
{
    // The cases show that keys match in any case and that outer whitespace is trimmed from key and
    // value but not inside. Only the first '=' splits, so "Server==x" keeps "=x", and an empty
    // value is kept. An empty key, no '=', '#' or ';' comments and unknown keys such as Port are
    // all dropped.
    struct Case
    {
        const char* line;
        const char* parsed;
    } cases[] = {
        {"server = name", "Server=name;"},
        {"DOWNLOAD=http://h/f", "Download=http://h/f;"},
        {"Username=u", "Username=u;"},
        {"password\t=\t p w ", "Password=p w;"},
        {"filename=/pub/f", "Filename=/pub/f;"},
        {"Server==x", "Server==x;"},
        {"Server=", "Server=;"},
        {"=x", ""},
        {"Server", ""},
        {"#Server=x", ""},
        {"Port=21", ""},
        {"  ; Server=x", ""},
        {"S", ""},
        {"Server=a\nServer=b", "Server=a;Server=b;"},
    };
    // Every line is put under "[S]" because entries before a header are dropped.
    for (const Case& c : cases)
        EXPECT_EQ(Parse(std::string("[S]\n") + c.line), std::string("[S]") + c.parsed) << c.line;
}

TEST(IspConfig, AnyBytesParse)
{
    // NUL bytes, bytes that are not UTF-8, and a line of megabytes.
    std::string strFile("[A\0B]\nServer=\xff\xfe\x80\n", 17);
    // 4 << 20 is 4194304 bytes; it is checked by size, not content.
    strFile += "Download=" + std::string(4 << 20, 'x') + "\n";
    // The explicit length keeps the embedded NUL; the asserts below show these lines add neither a
    // section nor an entry.
    strFile += std::string("\xc3[\x00=]\n\xe2\x82\xac=\n", 11);
    std::istringstream in(strFile);
    CIspConfig config;
    config.Parse(in);
    ASSERT_EQ(config.m_sections.size(), 1u);
    // Compared with length 3 so the NUL inside the name counts.
    EXPECT_EQ(config.m_sections[0].strName, std::string("A\0B", 3));
    ASSERT_EQ(config.m_sections[0].entries.size(), 2u);
    EXPECT_EQ(config.m_sections[0].entries[0].strValue, "\xff\xfe\x80");
    EXPECT_EQ(config.m_sections[0].entries[1].strValue.size(), 4u << 20);

    // Each byte value 0 to 255 is tried as a key and as a whole line, reusing one object; the test
    // only needs Parse to return.
    for (int nByte = 0; nByte < 256; ++nByte) {
        std::istringstream one(std::string("[S]\n") + static_cast<char>(nByte) + "=x\n" +
                               static_cast<char>(nByte) + "\n");
        config.Parse(one);
    }
}

TEST(IspConfig, FileThatCannotBeOpened)
{
    QTemporaryDir dir;
    CIspConfig config;
    EXPECT_EQ(config.LoadFile(dir.path().toStdString() + "/missing.ini"),
              CIspConfig::ELoad::CannotRead);
    EXPECT_EQ(config.LoadFile(dir.path().toStdString()), CIspConfig::ELoad::CannotRead); // a folder
    // A FIFO that nobody writes would hold the program for ever.
    const std::string strFifo = dir.path().toStdString() + "/fifo.ini";
    // The check needs LoadFile to report CannotRead for a FIFO rather than block on it.
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    EXPECT_EQ(config.LoadFile(strFifo), CIspConfig::ELoad::CannotRead);

    const std::string strPath = dir.path().toStdString() + "/q.ini";
    // The temporary stream is flushed and closed at the end of this statement, before LoadFile
    // reads the file.
    std::ofstream(strPath) << "; only comments\n;[A]\n";
    // A file of only comments is still Loaded; an empty result is not a failure.
    EXPECT_EQ(config.LoadFile(strPath), CIspConfig::ELoad::Loaded);
    EXPECT_TRUE(config.m_sections.empty());
}

TEST(IspConfig, ReadsNoMoreThanItsBound)
{
    // Entries of 9 bytes, so lines straddle the blocks the file is read in, up to the bound
    // exactly; one byte more refuses the whole file.
    const std::string strEntry = "Server=x\n";
    std::string strFile = "[A]\n";
    // Entries are added while the whole file still fits: if kMaxFileSize were 22, "[A]\n" (4) plus
    // two entries (18) makes 22, and a third would make 31.
    while (strFile.size() + strEntry.size() <= CIspConfig::kMaxFileSize)
        strFile += strEntry;
    // Minus the 4 bytes of "[A]\n".
    const size_t nEntries = (strFile.size() - 4) / strEntry.size();
    // Padding with ';' makes one comment line, possibly empty, so the file is exactly kMaxFileSize
    // bytes with no extra entry.
    strFile.append(CIspConfig::kMaxFileSize - strFile.size(), ';');

    QTemporaryDir dir;
    const std::string strPath = dir.path().toStdString() + "/q.ini";
    std::ofstream(strPath, std::ios::binary) << strFile;
    CIspConfig config;
    ASSERT_EQ(config.LoadFile(strPath), CIspConfig::ELoad::Loaded);
    ASSERT_EQ(config.m_sections.size(), 1u);
    EXPECT_EQ(config.m_sections[0].entries.size(), nEntries);
    for (const CIspConfig::Entry& entry : config.m_sections[0].entries)
        ASSERT_EQ(entry.strValue, "x");

    // One more byte: kMaxFileSize + 1.
    std::ofstream(strPath, std::ios::binary | std::ios::app) << "\n";
    CIspConfig larger;
    EXPECT_EQ(larger.LoadFile(strPath), CIspConfig::ELoad::TooLarge);
    // A refused file leaves no partial sections behind.
    EXPECT_TRUE(larger.m_sections.empty());

    // A file that never ends is refused at the bound too.
    CIspConfig endless;
    // /dev/zero never ends, so this passes only if LoadFile stops reading at the bound.
    EXPECT_EQ(endless.LoadFile("/dev/zero"), CIspConfig::ELoad::TooLarge);
}

TEST(BasePath, FromProgramPath)
{
    struct Case
    {
        const char* program;
        const char* base;
    } cases[] = {
        {"/opt/qordal/qordal", "/opt/qordal/qordal."},
        {"C:\\Tools\\Qordal.exe", "C:\\Tools\\Qordal."},
        {"/opt/q/Qordal.EXE", "/opt/q/Qordal."},
        {"/opt/q/qordal.Exe", "/opt/q/qordal."},
        {"/opt/my apps/qordal.bin", "/opt/my apps/qordal.bin."},
        {"", "."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BasePathFromProgramPath(c.program), c.base) << c.program;
}
