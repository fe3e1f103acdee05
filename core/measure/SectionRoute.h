#pragma once

#include "core/platform/Icmp.h"

#include <string>

class CIspConfig;

// How a section's pings and downloads reach its hosts.
struct CSectionRoute
{
    EIpVersion version = EIpVersion::Any;
    // The interface (or source address) to leave by; strInterface empty: any.
    CIpBinding binding;
};

// False, with the reason in strError (naming the section and key), when a value is invalid or
// names an interface this machine does not have.
bool ReadSectionRoute(const CIspConfig& config, const std::string& strSection, CSectionRoute& route,
                      std::string& strError);
