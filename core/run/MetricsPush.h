#pragma once

#include <atomic>
#include <string>

// A run's metrics pushed to a Pushgateway, through the program's internet library as every
// download goes: the proxy from the environment, HTTPS certificates checked strictly (no expired
// or misnamed one, unlike a measured download), every wait bounded and ended at once by the
// abort flag.

// False, with a one-line reason, when strUrl cannot address a Pushgateway: it must be http:// or
// https:// with a host, and may hold a path (a gateway behind a reverse proxy), credentials for
// Basic authentication, but no query or fragment. The reason shows the URL without its password.
bool CheckPushgatewayUrl(const std::string& strUrl, std::string& strError);

// PUTs strMetrics (FormatRunMetrics' text) as the group of job "qordal" and instance
// strInstance below strUrl, replacing what the group held. False with a one-line reason when the
// gateway could not be reached or answered anything but success (its reply's first words
// included: it says what it disliked), or when bAbort was raised.
bool PushMetrics(const std::string& strUrl, const std::string& strInstance,
                 const std::string& strMetrics, const std::atomic<bool>& bAbort,
                 std::string& strError);
