#pragma once

#include <string>

// A file whose readers (a collector scraping it at any moment) see either its old contents or
// the new, whole: the new contents go into a file of this process's own in the same folder
// (never a path someone else prepared, see CPrivateFile), reach the disk, and then take the
// name in one rename.

// False, with a one-line reason naming strPath, when ReplaceFile could not work there: the path
// names a folder or a symbolic link, or its folder is missing or not writable for this user.
bool CheckReplaceable(const std::string& strPath, std::string& strError);

// Replaces (or creates) strPath with strContents, readable by everyone the umask allows (a
// collector often runs as a user of its own). False with a one-line reason; the old file, if
// any, is then left as it was.
bool ReplaceFile(const std::string& strPath, const std::string& strContents, std::string& strError);
