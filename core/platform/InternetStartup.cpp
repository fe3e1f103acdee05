#include "core/platform/Internet.h"

#include <csignal>
#include <curl/curl.h>

bool InternetStartup()
{
    // A peer that closes its end must fail the write, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void InternetCleanup()
{
    curl_global_cleanup();
}
