#pragma once

#include <string>

// One line of a server's LIST answer, without its line end, in the Unix style
//   -rw-r--r--   1 owner    group        1234 Jan  1 00:00 name
// or the DOS style
//   01-01-20  12:00AM                 1234 name
// True when the line lists a plain file whose name is the last component of strWanted (the path
// the listing was asked for), whole. When strWanted is empty, or its last component a pattern
// with * or ?, the server has chosen what it lists and any plain file counts. A listed path (some
// servers repeat the path they were asked for) is compared by its last component too. DOS-style
// names are compared with letter case ignored, as such servers treat them. Directories, links,
// devices, totals and anything that is not one of the two styles are no file. On true, ullSize and
// strName are the listed size and name; on false both are left as they were.
bool ParseListingLine(const std::string& strLine, const std::string& strWanted,
                      unsigned long long& ullSize, std::string& strName);
