#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// Checks minisign signatures (Ed25519) of files against a set of trusted public keys.
//
// A public key is the base64 of "Ed", its 8-byte key id and the 32-byte Ed25519 key (the second
// line of a minisign .pub file). A signature file has four lines:
//   untrusted comment: <anything>
//   base64 of the algorithm ("ED": over the BLAKE2b-512 hash of the file; "Ed": over the file
//     itself, the legacy kind), the key id and the 64-byte signature
//   trusted comment: <text>
//   base64 of the 64-byte global signature over the signature followed by the text
// Both signatures must hold, with a trusted key whose id is the signature's.
class CMinisignVerifier
{
public:
    enum class EResult {
        Verified,
        // Not a signature file of this format (or larger than any such file is).
        Unreadable,
        // Made by a key that is not trusted here.
        UnknownKey,
        // The file, or the trusted comment, is not what the key signed.
        Mismatch,
        // The file or the signature file could not be read, or the crypto library did not start.
        CheckFailed,
    };

    // Trusts one more key given as its base64 line; false (nothing added) when the text is not
    // a minisign public key.
    bool AddKey(const std::string& strKeyLine);
    std::size_t KeyCount() const { return m_keys.size(); }

    // Checks the signature file strSignaturePath against the file strFilePath. On Verified,
    // strTrustedComment holds the signed comment.
    EResult VerifyFile(const std::string& strFilePath, const std::string& strSignaturePath,
                       std::string& strTrustedComment) const;

    // A signature file is a few hundred bytes; minisign itself keeps comments under 8 KiB.
    static constexpr std::size_t MAX_SIGNATURE_FILE = 16 * 1024;
    // The legacy kind signs the file itself, which must then be held in memory whole.
    static constexpr std::size_t MAX_LEGACY_FILE = 256 * 1024 * 1024;

private:
    struct Key
    {
        std::array<unsigned char, 8> id;
        std::array<unsigned char, 32> publicKey;
    };
    static bool ParseKey(const std::string& strKeyLine, Key& key);

    std::vector<Key> m_keys;
};
