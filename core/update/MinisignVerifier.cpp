#include "core/update/MinisignVerifier.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sodium.h>

namespace {

constexpr std::size_t kIdSize = 8;
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;       // 64
constexpr std::size_t kHashSize = crypto_generichash_BYTES_MAX; // 64: BLAKE2b-512
constexpr char kUntrustedPrefix[] = "untrusted comment: ";
constexpr char kTrustedPrefix[] = "trusted comment: ";

struct FileCloser
{
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool StartsWith(const std::string& str, const char* pszPrefix)
{
    return str.compare(0, std::char_traits<char>::length(pszPrefix), pszPrefix) == 0;
}

// Exactly nSize bytes from base64 text (the original alphabet, padded); nothing else allowed.
bool DecodeBase64(const std::string& strText, unsigned char* pOut, std::size_t nSize)
{
    std::size_t nDecoded = 0;
    const char* pEnd = nullptr;
    return sodium_base642bin(pOut, nSize, strText.data(), strText.size(), nullptr, &nDecoded, &pEnd,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           pEnd == strText.data() + strText.size() && nDecoded == nSize;
}

// The lines of a text file, each without its "\n" and a "\r" before it.
std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::size_t nPos = 0;
    while (nPos < strText.size()) {
        std::size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string strLine = strText.substr(nPos, nEnd - nPos);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        lines.push_back(std::move(strLine));
        nPos = nEnd + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Reads the file, but no more than nLimit + 1 bytes: a larger file shows as strData longer than
// nLimit. False when it cannot be read.
bool ReadBounded(const std::string& strPath, std::size_t nLimit, std::string& strData)
{
    FilePtr pFile(std::fopen(strPath.c_str(), "rb"));
    if (!pFile)
        return false;
    strData.clear();
    char buffer[64 * 1024];
    while (strData.size() <= nLimit) {
        const std::size_t nWant = std::min(sizeof buffer, nLimit + 1 - strData.size());
        const std::size_t n = std::fread(buffer, 1, nWant, pFile.get());
        strData.append(buffer, n);
        if (n < nWant)
            break;
    }
    return std::ferror(pFile.get()) == 0;
}

// The file's BLAKE2b-512 hash, read in pieces so a file of any size takes little memory.
bool HashFile(const std::string& strPath, unsigned char (&hash)[kHashSize])
{
    FilePtr pFile(std::fopen(strPath.c_str(), "rb"));
    if (!pFile)
        return false;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kHashSize);
    unsigned char buffer[64 * 1024];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, pFile.get());
        crypto_generichash_update(&state, buffer, n);
        if (n < sizeof buffer)
            break;
    }
    if (std::ferror(pFile.get()))
        return false;
    crypto_generichash_final(&state, hash, kHashSize);
    return true;
}

} // namespace

bool CMinisignVerifier::ParseKey(const std::string& strKeyLine, Key& key)
{
    unsigned char raw[2 + kIdSize + crypto_sign_PUBLICKEYBYTES];
    if (!DecodeBase64(strKeyLine, raw, sizeof raw) || raw[0] != 'E' || raw[1] != 'd')
        return false;
    std::copy(raw + 2, raw + 2 + kIdSize, key.id.begin());
    std::copy(raw + 2 + kIdSize, raw + sizeof raw, key.publicKey.begin());
    return true;
}

bool CMinisignVerifier::AddKey(const std::string& strKeyLine)
{
    Key key;
    if (!ParseKey(strKeyLine, key))
        return false;
    m_keys.push_back(key);
    return true;
}

CMinisignVerifier::EResult CMinisignVerifier::VerifyFile(const std::string& strFilePath,
                                                         const std::string& strSignaturePath,
                                                         std::string& strTrustedComment) const
{
    if (sodium_init() < 0)
        return EResult::CheckFailed;
    std::string strSignatureText;
    if (!ReadBounded(strSignaturePath, MAX_SIGNATURE_FILE, strSignatureText))
        return EResult::CheckFailed;
    if (strSignatureText.size() > MAX_SIGNATURE_FILE)
        return EResult::Unreadable;

    const std::vector<std::string> lines = SplitLines(strSignatureText);
    if (lines.size() != 4 || !StartsWith(lines[0], kUntrustedPrefix) ||
        !StartsWith(lines[2], kTrustedPrefix))
        return EResult::Unreadable;
    unsigned char signature[2 + kIdSize + kSignatureSize];
    unsigned char globalSignature[kSignatureSize];
    if (!DecodeBase64(lines[1], signature, sizeof signature) ||
        !DecodeBase64(lines[3], globalSignature, sizeof globalSignature))
        return EResult::Unreadable;
    const bool bPrehashed = signature[0] == 'E' && signature[1] == 'D';
    const bool bLegacy = signature[0] == 'E' && signature[1] == 'd';
    if (!bPrehashed && !bLegacy)
        return EResult::Unreadable;
    const unsigned char* pId = signature + 2;
    const unsigned char* pSignature = signature + 2 + kIdSize;
    const std::string strComment = lines[2].substr(std::char_traits<char>::length(kTrustedPrefix));

    std::vector<const Key*> candidates;
    for (const Key& key : m_keys)
        if (std::equal(key.id.begin(), key.id.end(), pId))
            candidates.push_back(&key);
    if (candidates.empty())
        return EResult::UnknownKey;

    // What the key signed: the file's hash, or (legacy) the file itself.
    unsigned char hash[kHashSize];
    std::string strFile;
    if (bPrehashed ? !HashFile(strFilePath, hash)
                   : !ReadBounded(strFilePath, MAX_LEGACY_FILE, strFile) ||
                         strFile.size() > MAX_LEGACY_FILE)
        return EResult::CheckFailed;
    const auto* pMessage =
        bPrehashed ? hash : reinterpret_cast<const unsigned char*>(strFile.data());
    const std::size_t nMessage = bPrehashed ? sizeof hash : strFile.size();

    // The global signature binds the trusted comment to this very signature.
    std::string strGlobal(reinterpret_cast<const char*>(pSignature), kSignatureSize);
    strGlobal += strComment;

    for (const Key* pKey : candidates) {
        if (crypto_sign_verify_detached(pSignature, pMessage, nMessage, pKey->publicKey.data()) ==
                0 &&
            crypto_sign_verify_detached(globalSignature,
                                        reinterpret_cast<const unsigned char*>(strGlobal.data()),
                                        strGlobal.size(), pKey->publicKey.data()) == 0) {
            strTrustedComment = strComment;
            return EResult::Verified;
        }
    }
    return EResult::Mismatch;
}
