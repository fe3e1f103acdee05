/*
 * Builds the About box's two text lines from the build's version text and the versions of the
 * libraries it runs on.
 */
#include "core/update/VersionText.h"

#include "core/platform/LibraryVersions.h"

std::string VersionLine()
{
    const std::string strVersion = QORDAL_VERSION_TEXT;
    const std::size_t nMajorEnd = strVersion.find('.');
    const std::size_t nMinorEnd =
        nMajorEnd == std::string::npos ? std::string::npos : strVersion.find('.', nMajorEnd + 1);
    std::string strShort = strVersion.substr(0, nMinorEnd);
    if (nMajorEnd == std::string::npos)
        strShort += ".0";
    return "Qordal Version " + strShort;
}

std::string BuildLine()
{
    return std::string("Build ") + QORDAL_VERSION_TEXT + " (Qt " + QtVersionText() + ", libcurl " +
           CurlVersionText() + ")";
}
