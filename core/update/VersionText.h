#pragma once

#include <string>

// The About box's lines about the program.

// "Qordal Version 1.1": the major and minor numbers of the build's version.
std::string VersionLine();
// "Build 1.1.0.1 (Qt 6.4.2, libcurl 7.88.1)": the full version of the build and the libraries
// it runs on, as a user reporting a fault is asked for.
std::string BuildLine();
