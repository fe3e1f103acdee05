/*
 * Keeps the program's user-visible texts in a table keyed by number and fills their %1 and %2
 * placeholders. LoadString looks a number up in the table, which is built once on first use, and
 * FormatInserts substitutes the inserts in one left-to-right pass. FormatString1 and FormatString2
 * chain the two. A number with no entry yields an empty text, so formatting it yields an empty
 * text as well.
 */
#include "core/resources/Strings.h"

#include <unordered_map>

namespace {

// A function-local static is built on the first call and kept until the program ends, so the
// reference returned never dangles. The language also makes its construction safe when the first
// calls come from several threads at once.
const std::unordered_map<unsigned, const char*>& StringTable()
{
    // The values are string literals with static storage, so the stored pointers stay valid for
    // the table's whole life. Several texts appear under two numbers, one in the 100s and one in
    // the 2100s, and each number is looked up on its own.
    static const std::unordered_map<unsigned, const char*> table = {
        {101, "&About Qordal..."},
        {102, "Error while updating"},
        {103, "Windows sockets initialization failed."},
        {150, "Error with configuration file"},
        {151, "No results"},
        {152, "There is no dial-up connection on this computer for Auto dialup to dial.\n"
              "To measure over the connection that is up now, switch Auto dialup off and press "
              "Start again."},
        {153, "Error with configuration file %1: it is larger than %2, the most the program "
              "reads."},
        {158, "Your configuration file is %1, made from the example. Its targets are public test "
              "servers: replace them with your own provider's."},
        {160, "This build has no update server."},
        {161, "The update could not be verified: %1\nNothing was changed: the configuration file "
              "and the program are as they were."},
        {162, "The update could not be verified: %1\nThe configuration file was updated; the "
              "program was left as it was."},
        {163, "the update server has no signature for %1."},
        {164, "the signature of %1 cannot be read."},
        {165, "%1 is signed by a key that this program does not trust."},
        {166, "%1 does not match its signature."},
        {167, "%1 could not be checked against its signature."},
        {168, "the signature of %1 names no version of the program."},
        {169, "%1 is version %2, older than the program running."},
        {170, "the signature of %1 does not name it the configuration file."},
        {171, "%1 is version %2, older than the configuration file installed."},
        {172, "the signature of %1 does not name it the program for this computer (%2)."},
        {173, "The new program could not be started on this computer; it was deleted and the "
              "program was left as it was."},
        {174, "The program has the file capabilities %1, which the new program will not have: "
              "pings may fail after the restart.\nTo give them to it, run:\nsudo setcap %1 %2"},
        {180, "Installed by the system's package manager; it updates Qordal."},

        {104, "Resolving name: %1"},
        {105, "Resolved name to %1"},
        {106, "Connecting to %1"},
        {107, "Redirecting to %1"},
        {108, "Getting file information"},
        {110, "An error occurred while attempting to download the file, Error:%1"},
        {111, "An error occurred connecting to the server, Error:%1"},
        {112, "Failed to receive a valid response from the server"},
        {113, "Failed to receive a valid HTTP response from the server"},
        {114, "An error occurred while downloading the file, Error:%1"},
        {115, "%1% of %2 Completed"},
        {116, "Retrieving the file"},
        {117, "%1 of %2"},
        {118, "%1 sec"},
        {119, "%1 min"},
        {120, "%1 min %2 sec"},
        {121, "%1 Bytes"},
        {123, "%1 KB"},
        {125, "%1 MB"},
        {127, "%1 (%2 copied)"},
        {128, "%1 Bytes/Sec"},
        {129, "%1 KB/Sec"},
        {130, "The file '%1' already exists.\nDo you want to replace it?"},
        {131, "An error occurred while opening the file to be downloaded, Error:%1"},
        {132, "Aborting transfer"},
        {133, "An error occurred while seeking to the end of the file to be downloaded, Error:%1"},
        {134, "%1 from %2"},
        {135, "Connected to %1"},
        {136, "Cannot write %1: %2"},

        {2102, "%1 from %2"},
        {2103, "Connected to %1"},
        {2104, "Resolving name: %1"},
        {2105, "Resolved name to %1"},
        {2106, "Connecting to %1"},
        {2107, "An error occurred while attempting to open the specified remote file, Error:%1"},
        {2108, "Getting file information"},
        {2109, "%1 to %2"},
        {2110, "An error occurred while attempting to transfer the file, Error:%1"},
        {2111, "An error occurred connecting to the server, Error:%1"},
        {2114, "An error occurred while downloading the file, Error:%1"},
        {2115, "%1% of %2 Completed"},
        {2116, "Retrieving the file"},
        {2117, "%1 of %2"},
        {2118, "%1 sec"},
        {2119, "%1 min"},
        {2120, "%1 min %2 sec"},
        {2121, "%1 Bytes"},
        {2122, "Uploading the file"},
        {2123, "%1 KB"},
        {2124, "An error occurred while uploading the file, Error:%1"},
        {2125, "%1 MB"},
        {2127, "%1 (%2 copied)"},
        {2128, "%1 Bytes/Sec"},
        {2129, "%1 KB/Sec"},
        {2130, "The file '%1' already exists.\nDo you want to replace it?"},
        {2131, "An error occurred while opening the file to be downloaded, Error:%1"},
        {2132, "Aborting transfer"},
        {2133, "An error occurred while opening the file to be uploaded, Error:%1"},
        {2134, "File Upload"},
        {2136, "An error occurred while resuming the transfer, Error:%1"},
        {2138, "The server reports that resume is not supported, Error:%1"},
        {2139, "An error occurred while seeking to the end of the file to be downloaded, Error:%1"},
    };
    return table;
}

} // namespace

std::string LoadString(unsigned nID)
{
    const auto& table = StringTable();
    const auto it = table.find(nID);
    // The text is copied out of the literal. An absent number gives an empty string, which callers
    // cannot tell apart from an empty text, though no entry here is empty.
    return it == table.end() ? std::string() : std::string(it->second);
}

std::string FormatInserts(const std::string& strFormat, const std::string& str1,
                          const std::string& str2)
{
    std::string strResult;
    // This is only a size hint: a text that repeats %1 or %2 outgrows it, and the string then
    // reallocates.
    strResult.reserve(strFormat.size() + str1.size() + str2.size());
    for (std::size_t i = 0; i < strFormat.size(); ++i) {
        // The bounds check keeps a '%' at the very end from reading past it. That '%', and one
        // followed by anything but 1 or 2 (as in "%3" or "%%"), is copied as it is. For "%1% of %2
        // Completed" with "50" and "10 MB", %1 becomes 50, the next '%' is followed by a space and
        // stays, and %2 becomes 10 MB, giving "50% of 10 MB Completed".
        if (strFormat[i] == '%' && i + 1 < strFormat.size()) {
            if (strFormat[i + 1] == '1') {
                strResult += str1;
                // Skips the digit so it is not copied after the insert; the insert itself is never
                // rescanned.
                ++i;
                continue;
            }
            if (strFormat[i + 1] == '2') {
                strResult += str2;
                ++i;
                continue;
            }
        }
        strResult += strFormat[i];
    }
    return strResult;
}

std::string FormatString1(unsigned nID, const std::string& str1)
{
    // str2 defaults to empty here, so a %2 in the text simply vanishes.
    return FormatInserts(LoadString(nID), str1);
}

std::string FormatString2(unsigned nID, const std::string& str1, const std::string& str2)
{
    return FormatInserts(LoadString(nID), str1, str2);
}
