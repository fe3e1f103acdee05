#pragma once

#include <string>

// The user's remembered choices: QSettings in its native format under the organization set by
// SetRegistryKey and the application's name (~/.config/Brennock/qordal.conf for the program
// qordal), all values at the top level. A value that is missing or unreadable reads as its
// default; a write that fails is lost.
//
// Two keys are the user's (or an administrator's) to set and are never written by the program:
// "UpdateUrl", the update server's base URL over the build's own, and "UpdateKeys", more public
// keys trusted for updates, separated by commas (see shell/UpdateSource.h). One more,
// "ConfigVersion", the version of the configuration last installed, is written by the
// self-update alone.
class CSettings
{
public:
    static void SetRegistryKey(const std::string& strKey);
    // The file the settings are kept in.
    static std::string FileName();
    static int GetProfileInt(const char* pszName, int nDefault);
    static std::string GetProfileString(const char* pszName, const std::string& strDefault);
    static void WriteProfileInt(const char* pszName, int nValue);
    static void WriteProfileString(const char* pszName, const std::string& strValue);
};
