#pragma once

#include "core/platform/Types.h"

#include <string>

// What a section's Download value names.

// True when str begins with strScheme, letters compared without case. A shorter str never does.
bool HasScheme(const std::string& str, const std::string& strScheme);

// The FTP server of the text after "ftp://": a host with an optional ":port" (digits only,
// 1..65535). A port is split off only where it cannot be part of the host: after a bracketed
// host ("[::1]:2121", whose brackets go) or a host holding no other colon ("host:2121"). A bare
// IPv6 address ("::1", "2001:db8::21") is all host. nPort is left alone when no port is given.
void SplitFtpServer(const std::string& strServer, std::string& strHost, INTERNET_PORT& nPort);
