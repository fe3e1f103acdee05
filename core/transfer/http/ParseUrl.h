#pragma once

#include "core/platform/Types.h"

#include <string>

// Splits an http:// or https:// URL into server, object (path and query, "/" when absent) and
// port (from the URL, else 80 or 443). False for any other scheme, a missing or malformed host,
// a colon without a port or a port outside 1..65535, or control characters anywhere (they could end
// up in the request). A user name and password in the URL are dropped; the dialog has members for
// them.
bool ParseUrl(const std::string& strUrl, std::string& strServer, std::string& strObject,
              INTERNET_PORT& nPort, bool& bSecure);

// The last path component of an object: after the last '/' (else the last '\'), or the whole
// object when it holds neither or is a single character. Empty when the object ends in a slash.
std::string ObjectFileName(const std::string& strObject);

// The user name and password in a URL's authority ("scheme://user:password@host/..."),
// percent-decoded; false when the URL gives no user name.
bool UrlCredentials(const std::string& strUrl, std::string& strUserName, std::string& strPassword);

// "%41" and the like decoded; a '%' without two hex digits after it is kept.
std::string PercentDecoded(const std::string& str);

// strUrl fit to be shown or written anywhere: a password in its authority replaced by "***"
// ("http://user:***@host/file"). Any other URL is returned unchanged.
std::string UrlWithoutPassword(const std::string& strUrl);
