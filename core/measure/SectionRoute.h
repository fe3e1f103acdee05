#pragma once

#include "core/platform/Icmp.h"

#include <string>

class CIspConfig;

// How a section's pings and downloads reach its hosts.
struct CSectionRoute
{
    EIpVersion version = EIpVersion::Any;
};

// False, with the reason in strError (naming the section and key), when a value is invalid.
bool ReadSectionRoute(const CIspConfig& config, const std::string& strSection, CSectionRoute& route,
                      std::string& strError);
