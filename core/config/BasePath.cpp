/*
 * Derives, from the program's path, the stem that companion files are named from.
 */
#include "core/config/BasePath.h"

#include "core/text/AsciiText.h"

std::string BasePathFromProgramPath(const std::string& strProgramPath)
{
    const size_t n = strProgramPath.size();
    if (n >= 3 && EqualsNoCase(strProgramPath.substr(n - 3), "exe"))
        return strProgramPath.substr(0, n - 3);
    return strProgramPath + ".";
}
