/*
 * Reads the Qt and curl versions in use at run time, as text.
 */
#include "core/platform/LibraryVersions.h"

#include <QtGlobal>
#include <curl/curl.h>

std::string QtVersionText()
{
    return qVersion();
}

std::string CurlVersionText()
{
    const curl_version_info_data* pInfo = curl_version_info(CURLVERSION_NOW);
    // Gives "unknown" when curl returns no version data.
    return pInfo && pInfo->version ? pInfo->version : "unknown";
}
