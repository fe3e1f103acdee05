// Signatures made by the real minisign tool, checked by the program's verifier.
#include "core/update/MinisignVerifier.h"
#include "support/MinisignTool.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sstream>

namespace {

using EResult = CMinisignVerifier::EResult;

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so a shorter text fully replaces an earlier, longer one.
void WriteText(const std::string& strPath, const std::string& strText)
{
    std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strText;
}

// sodium_base64_encoded_len counts the terminating NUL that sodium_bin2base64 writes, so the last
// character is cut off afterwards.
std::string Base64(const std::string& strData)
{
    std::string strOut(sodium_base64_encoded_len(strData.size(), sodium_base64_VARIANT_ORIGINAL),
                       '\0');
    sodium_bin2base64(strOut.data(), strOut.size(),
                      reinterpret_cast<const unsigned char*>(strData.data()), strData.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    strOut.resize(strOut.size() - 1);
    return strOut;
}

// The decoded data is never longer than its text, so a buffer of the text's size suffices; nSize
// then gives the real length.
std::string FromBase64(const std::string& strText)
{
    std::string strOut(strText.size(), '\0');
    size_t nSize = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(strOut.data()), strOut.size(),
                      strText.data(), strText.size(), nullptr, &nSize, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    strOut.resize(nSize);
    return strOut;
}

// getline drops each "\n", keeps a final line that has no newline, and leaves any "\r" in place.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::string strLine;
    std::istringstream in(strText);
    while (std::getline(in, strLine))
        lines.push_back(strLine);
    return lines;
}

// Every line gets its "\n", the last one included, as in a file written by minisign.
std::string Join(const std::vector<std::string>& lines)
{
    std::string strText;
    for (const std::string& strLine : lines)
        strText += strLine + "\n";
    return strText;
}

class MinisignVerifier : public ::testing::Test
{
protected:
    // Both key pairs are generated once and shared by every test in the suite. sodium_init returns
    // 0 or 1 on success and -1 on failure, hence the check for >= 0.
    static void SetUpTestSuite()
    {
        ASSERT_GE(sodium_init(), 0);
        // Allocated with new so the directory outlives each test. Deleting the QTemporaryDir in
        // TearDownTestSuite removes it together with its files.
        s_pDir = new QTemporaryDir;
        s_strDir = s_pDir->path().toStdString() + "/";
        ASSERT_TRUE(s_trusted.Generate(s_strDir + "trusted"));
        ASSERT_TRUE(s_other.Generate(s_strDir + "other"));
    }
    static void TearDownTestSuite()
    {
        delete s_pDir;
        s_pDir = nullptr;
    }

    // Rewrites the signed file for each test so that changes made by an earlier test do not carry
    // over. Only the trusted key is registered.
    void SetUp() override
    {
        m_strFile = s_strDir + "file";
        m_strSignature = s_strDir + "file.minisig";
        WriteText(m_strFile, "[Bezeq]\nServer=127.0.0.1\n");
        ASSERT_TRUE(m_verifier.AddKey(s_trusted.PublicKeyLine()));
    }

    // Verifies the fixture's file against its signature with the verifier's registered keys;
    // strComment receives the trusted comment.
    EResult Verify(std::string& strComment) const
    {
        return m_verifier.VerifyFile(m_strFile, m_strSignature, strComment);
    }
    EResult Verify() const
    {
        std::string strComment;
        return Verify(strComment);
    }

    static inline QTemporaryDir* s_pDir = nullptr;
    static inline std::string s_strDir;
    static inline CMinisignKeyPair s_trusted;
    static inline CMinisignKeyPair s_other;
    std::string m_strFile;
    std::string m_strSignature;
    CMinisignVerifier m_verifier;
};

} // namespace

// The kinds minisign makes: the default prehashed one, the explicitly prehashed one and the
// legacy one over the file itself; each gives back its trusted comment.
TEST_F(MinisignVerifier, SignaturesOfTheRealToolAreVerified)
{
    // No flag gives minisign's default prehashed signature, -H an explicit prehashed one, and -l
    // the legacy kind over the file itself.
    const QStringList kinds[] = {{}, {"-H"}, {"-l"}};
    for (const QStringList& kind : kinds) {
        SCOPED_TRACE(kind.join(' ').toStdString());
        ASSERT_TRUE(
            s_trusted.Sign(m_strFile, m_strSignature, kind + QStringList{"-t", "qordal 1.1.0.2"}));
        std::string strComment;
        EXPECT_EQ(Verify(strComment), EResult::Verified);
        EXPECT_EQ(strComment, "qordal 1.1.0.2");
    }
}

// Whatever was changed after signing, or signed by whom else, is refused.
TEST_F(MinisignVerifier, ChangesAndStrangersAreRefused)
{
    ASSERT_TRUE(
        s_trusted.Sign(m_strFile, s_strDir + "prehashed.minisig", {"-t", "qordal 1.1.0.2"}));
    ASSERT_TRUE(
        s_trusted.Sign(m_strFile, s_strDir + "legacy.minisig", {"-l", "-t", "qordal 1.1.0.2"}));
    ASSERT_TRUE(s_other.Sign(m_strFile, s_strDir + "other.minisig", {"-t", "qordal 1.1.0.2"}));
    const std::string strFile = ReadText(m_strFile);
    const std::vector<std::string> prehashed = Lines(ReadText(s_strDir + "prehashed.minisig"));
    const std::vector<std::string> legacy = Lines(ReadText(s_strDir + "legacy.minisig"));
    const std::vector<std::string> other = Lines(ReadText(s_strDir + "other.minisig"));

    // The prehashed signature's algorithm bytes turned into the legacy kind's, and back.
    std::string strRaw = FromBase64(prehashed[1]);
    // Per the comment above, lowercase 'd' as the second algorithm byte marks the legacy kind and
    // uppercase 'D' the prehashed kind. Only that byte changes, so key id and signature bytes stay
    // intact.
    strRaw[1] = 'd';
    const std::string strAsLegacy = Base64(strRaw);
    strRaw = FromBase64(legacy[1]);
    strRaw[1] = 'D';
    const std::string strAsPrehashed = Base64(strRaw);

    const struct
    {
        const char* what;
        std::string file;
        std::vector<std::string> signature;
        EResult result;
    } cases[] = {
        {"file changed", strFile + " ", prehashed, EResult::Mismatch},
        {"legacy, file changed", strFile.substr(1), legacy, EResult::Mismatch},
        {"trusted comment changed",
         strFile,
         {prehashed[0], prehashed[1], "trusted comment: qordal 9.9.9.9", prehashed[3]},
         EResult::Mismatch},
        {"global signature of another signature",
         strFile,
         {prehashed[0], prehashed[1], legacy[2], legacy[3]},
         EResult::Mismatch},
        {"prehashed claimed as legacy",
         strFile,
         {prehashed[0], strAsLegacy, prehashed[2], prehashed[3]},
         EResult::Mismatch},
        {"legacy claimed as prehashed",
         strFile,
         {legacy[0], strAsPrehashed, legacy[2], legacy[3]},
         EResult::Mismatch},
        {"untrusted comment changed",
         strFile,
         {"untrusted comment: anything at all", prehashed[1], prehashed[2], prehashed[3]},
         EResult::Verified},
        {"another key", strFile, other, EResult::UnknownKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // strFile was read before the loop, so rows that pass it unchanged restore the signed
        // content after the rows that altered it.
        WriteText(m_strFile, c.file);
        WriteText(m_strSignature, Join(c.signature));
        EXPECT_EQ(Verify(), c.result);
    }
}

// A key listed under the signature's key id but not the key that signed verifies nothing; with
// both listed under that id, the right one is found.
TEST_F(MinisignVerifier, KeyIdAloneProvesNothing)
{
    ASSERT_TRUE(s_trusted.Sign(m_strFile, m_strSignature));
    // The first 10 raw bytes of the key hold its algorithm and key id. Splicing the other key's
    // remaining bytes after them gives a key that claims the trusted id but cannot check its
    // signatures.
    const std::string strTrustedRaw = FromBase64(s_trusted.PublicKeyLine());
    const std::string strOtherUnderTrustedId =
        Base64(strTrustedRaw.substr(0, 10) + FromBase64(s_other.PublicKeyLine()).substr(10));

    CMinisignVerifier both;
    ASSERT_TRUE(both.AddKey(strOtherUnderTrustedId));
    std::string strComment;
    // Mismatch, not UnknownKey: the id matched, but the key behind it did not verify.
    EXPECT_EQ(both.VerifyFile(m_strFile, m_strSignature, strComment), EResult::Mismatch);
    // A second key under the same id is accepted and tried as well, so the genuine one verifies.
    ASSERT_TRUE(both.AddKey(s_trusted.PublicKeyLine()));
    EXPECT_EQ(both.VerifyFile(m_strFile, m_strSignature, strComment), EResult::Verified);
}

// Anything that is not a signature file of this format is unreadable, never verified.
TEST_F(MinisignVerifier, MalformedSignatureFilesAreUnreadable)
{
    ASSERT_TRUE(s_trusted.Sign(m_strFile, m_strSignature, {"-t", "qordal 1.1.0.2"}));
    const std::vector<std::string> good = Lines(ReadText(m_strSignature));
    std::string strRaw = FromBase64(good[1]);
    // An algorithm byte neither kind uses.
    strRaw[1] = 'X';
    const std::string strUnknownAlgorithm = Base64(strRaw);

    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"three lines", Join({good[0], good[1], good[2]})},
        {"five lines", Join({good[0], good[1], good[2], good[3], good[3]})},
        {"no untrusted comment", Join({"comment: x", good[1], good[2], good[3]})},
        {"no trusted comment", Join({good[0], good[1], "comment: qordal 1.1.0.2", good[3]})},
        {"signature not base64", Join({good[0], "!" + good[1].substr(1), good[2], good[3]})},
        {"signature short",
         Join({good[0], Base64(FromBase64(good[1]).substr(0, 73)), good[2], good[3]})},
        {"signature long", Join({good[0], Base64(FromBase64(good[1]) + "x"), good[2], good[3]})},
        {"signature with blanks", Join({good[0], good[1] + " ", good[2], good[3]})},
        {"global signature short",
         Join({good[0], good[1], good[2], Base64(FromBase64(good[3]).substr(0, 63))})},
        {"unknown algorithm", Join({good[0], strUnknownAlgorithm, good[2], good[3]})},
        {"larger than any signature file",
         Join({good[0], good[1], good[2] + std::string(CMinisignVerifier::MAX_SIGNATURE_FILE, 'x'),
               good[3]})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(m_strSignature, c.text);
        EXPECT_EQ(Verify(), EResult::Unreadable);
    }
    // Line ends written on another system are still the same lines.
    WriteText(m_strSignature, good[0] + "\r\n" + good[1] + "\r\n" + good[2] + "\r\n" + good[3]);
    EXPECT_EQ(Verify(), EResult::Verified);
}

// Files that cannot be read cannot be checked.
TEST_F(MinisignVerifier, MissingFilesCannotBeChecked)
{
    ASSERT_TRUE(s_trusted.Sign(m_strFile, m_strSignature));
    std::string strComment;
    // A missing file or signature gives CheckFailed, which is kept apart from Unreadable, the
    // verdict for a signature that was read but is malformed.
    EXPECT_EQ(m_verifier.VerifyFile(s_strDir + "none", m_strSignature, strComment),
              EResult::CheckFailed);
    EXPECT_EQ(m_verifier.VerifyFile(m_strFile, s_strDir + "none.minisig", strComment),
              EResult::CheckFailed);
}

// Public keys: the key line of a .pub file, and nothing else.
TEST_F(MinisignVerifier, PublicKeys)
{
    CMinisignVerifier verifier;
    // A well-formed key line accepted on its own, with no .pub comment line.
    EXPECT_TRUE(verifier.AddKey("RWTQWy/LcKJWTT+7TcEMwGb824nnag4tqymLgckDQd/VIhpbJbhqa+ze"));
    EXPECT_TRUE(verifier.AddKey(s_other.PublicKeyLine()));
    const std::string strRaw = FromBase64(s_other.PublicKeyLine());
    // Refused: empty text, truncated text, 41 or 43 raw bytes, a wrong algorithm prefix, a
    // trailing blank, and the untrusted comment line of a .pub file.
    for (const std::string& strBad :
         {std::string(), std::string("RWTQWy/LcKJWTT+7"), Base64(strRaw.substr(0, 41)),
          Base64(strRaw + "x"), Base64("Ee" + strRaw.substr(2)), s_other.PublicKeyLine() + " ",
          "untrusted comment: minisign public key " + s_other.IdFromComment()}) {
        SCOPED_TRACE(strBad);
        EXPECT_FALSE(verifier.AddKey(strBad));
    }
    // Only the two accepted keys are counted; each refused line adds nothing.
    EXPECT_EQ(verifier.KeyCount(), 2u);
}
