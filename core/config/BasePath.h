#pragma once

#include <string>

// The stem every companion file is named from: the program's path less a trailing "exe" (any
// case), or with "." appended when it has no such ending, as a Linux program normally has not.
// "/opt/qordal/qordal" gives "/opt/qordal/qordal.", and the configuration is then
// "/opt/qordal/qordal.ini".
std::string BasePathFromProgramPath(const std::string& strProgramPath);
