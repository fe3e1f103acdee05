/*
 * Turns a file's raw "security.capability" extended attribute into setcap-style text.
 * GetFileCapabilities reads the attribute, checks its revision and size, and builds the permitted
 * and inheritable masks as 64-bit values from little-endian 32-bit words. It then groups the
 * capabilities by which sets hold them: Clause names each set bit through the kNames table, and
 * the effective flag in the magic word decides whether "e" joins a clause's suffix. Any read
 * failure, short value or unknown revision gives empty text.
 */
#include "core/platform/FileCapabilities.h"

#include <array>
#include <cstdint>
#include <linux/capability.h>
#include <sys/xattr.h>

namespace {

// By number, as setcap names them.
constexpr std::array<const char*, 41> kNames = {"cap_chown",
                                                "cap_dac_override",
                                                "cap_dac_read_search",
                                                "cap_fowner",
                                                "cap_fsetid",
                                                "cap_kill",
                                                "cap_setgid",
                                                "cap_setuid",
                                                "cap_setpcap",
                                                "cap_linux_immutable",
                                                "cap_net_bind_service",
                                                "cap_net_broadcast",
                                                "cap_net_admin",
                                                "cap_net_raw",
                                                "cap_ipc_lock",
                                                "cap_ipc_owner",
                                                "cap_sys_module",
                                                "cap_sys_rawio",
                                                "cap_sys_chroot",
                                                "cap_sys_ptrace",
                                                "cap_sys_pacct",
                                                "cap_sys_admin",
                                                "cap_sys_boot",
                                                "cap_sys_nice",
                                                "cap_sys_resource",
                                                "cap_sys_time",
                                                "cap_sys_tty_config",
                                                "cap_mknod",
                                                "cap_lease",
                                                "cap_audit_write",
                                                "cap_audit_control",
                                                "cap_setfcap",
                                                "cap_mac_override",
                                                "cap_mac_admin",
                                                "cap_syslog",
                                                "cap_wake_alarm",
                                                "cap_block_suspend",
                                                "cap_audit_read",
                                                "cap_perfmon",
                                                "cap_bpf",
                                                "cap_checkpoint_restore"};

// Assembles four bytes as a little-endian value whatever the host's byte order, as the attribute
// is stored that way.
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One clause: the capabilities of mask, by name (or number, for one newer than this list).
std::string Clause(uint64_t nMask, const char* pszFlags)
{
    std::string strText;
    // All 64 bits are walked, so a capability beyond kNames still appears, by its number: bit 41
    // gives "41".
    for (unsigned n = 0; n < 64; ++n) {
        if (!(nMask & (uint64_t(1) << n)))
            continue;
        if (!strText.empty())
            strText += ',';
        strText += n < kNames.size() ? kNames[n] : std::to_string(n);
    }
    // An empty mask gives empty text with no flag suffix, which lets the caller drop that clause
    // entirely.
    return strText.empty() ? strText : strText + pszFlags;
}

} // namespace

std::string GetFileCapabilities(const std::string& strPath)
{
    // The attribute: magic and flags, then permitted and inheritable masks of 32 bits each (one
    // pair in revision 1, two from revision 2; revision 3 adds the owner of a namespace).
    unsigned char data[XATTR_CAPS_SZ_3] = {};
    // The buffer fits the largest revision. getxattr returns -1 when the attribute is missing,
    // unreadable or larger than the buffer, and -1 fails the size check below just as a too-short
    // value does.
    const ssize_t nSize = ::getxattr(strPath.c_str(), "security.capability", data, sizeof data);
    if (nSize < static_cast<ssize_t>(XATTR_CAPS_SZ_1))
        return std::string();
    const uint32_t nMagic = Le32(data);
    const uint32_t nRevision = nMagic & VFS_CAP_REVISION_MASK;
    // Revisions 2 and 3 carry the upper 32 bits of each mask; the namespace owner that revision 3
    // adds is not read.
    const bool bWide = nRevision == VFS_CAP_REVISION_2 || nRevision == VFS_CAP_REVISION_3;
    // An unknown revision, or a wide one too short for its second pair of words, gives no text
    // rather than a partial set.
    if ((nRevision != VFS_CAP_REVISION_1 && !bWide) ||
        (bWide && nSize < static_cast<ssize_t>(XATTR_CAPS_SZ_2)))
        return std::string();
    uint64_t nPermitted = Le32(data + 4);
    uint64_t nInheritable = Le32(data + 8);
    if (bWide) {
        // The upper halves follow the first pair: bytes 12 and 16 hold the high words of permitted
        // and inheritable.
        nPermitted |= uint64_t(Le32(data + 12)) << 32;
        nInheritable |= uint64_t(Le32(data + 16)) << 32;
    }
    // The effective flag is one bit for the whole file, so it goes onto every clause that has
    // permitted capabilities and never onto the inheritable-only one.
    const bool bEffective = nMagic & VFS_CAP_FLAGS_EFFECTIVE;
    // Those in both sets, then those in one only.
    std::string strText;
    const auto Add = [&](uint64_t nMask, const char* pszFlags) {
        const std::string strClause = Clause(nMask, pszFlags);
        if (!strClause.empty())
            strText += (strText.empty() ? "" : " ") + strClause;
    };
    // Example: permitted holds cap_net_raw and cap_net_admin, inheritable only cap_net_raw,
    // effective set. The text is then "cap_net_raw+eip cap_net_admin+ep", with no "+i" clause.
    Add(nPermitted & nInheritable, bEffective ? "+eip" : "+ip");
    Add(nPermitted & ~nInheritable, bEffective ? "+ep" : "+p");
    Add(nInheritable & ~nPermitted, "+i");
    return strText;
}
