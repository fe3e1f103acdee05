#pragma once

#include "shell/MinisignVerifier.h"

#include <string>

// Where the self-update comes from and whose signatures it trusts.
//
// The files lie below one base URL: "Qordal.ini" (the configuration) and "qordal-<machine>"
// (the program for this machine, as `uname -m` names it), each with a minisign signature beside
// it ("Qordal.ini.minisig", "qordal-x86_64.minisig"). The base URL is the build's
// (QORDAL_UPDATE_URL), unless the settings key "UpdateUrl" gives one. The trusted keys are the
// project's own (res/update.pub) and those listed in the settings key "UpdateKeys" (key lines
// separated by commas, for a mirror's own key).
class CUpdateSource
{
public:
    // From the settings and the build.
    CUpdateSource();
    // From the given setting values (empty: not set).
    CUpdateSource(const std::string& strUrlSetting, const std::string& strKeysSetting);

    // False when there is no http:// or https:// base URL: then there is nothing to update from.
    bool HasServer() const { return !m_strBaseUrl.empty(); }
    const std::string& BaseUrl() const { return m_strBaseUrl; }
    std::string ConfigUrl() const { return FileUrl(CONFIG_NAME); }
    std::string ProgramUrl() const { return FileUrl(ProgramName()); }
    static std::string SignatureUrl(const std::string& strFileUrl)
    {
        return strFileUrl + ".minisig";
    }
    const CMinisignVerifier& Verifier() const { return m_verifier; }

    static constexpr const char* CONFIG_NAME = "Qordal.ini";
    // "qordal-x86_64" on this machine.
    static std::string ProgramName();

    // The program's signature must name its version in its trusted comment: "qordal 1.1.0.2".
    enum class EProgramVersion { Accepted, NotAVersion, Older };
    // Checks a trusted comment against the running version strRunning (dotted numbers); the
    // version it names is put in strVersion.
    static EProgramVersion CheckProgramComment(const std::string& strComment,
                                               const std::string& strRunning,
                                               std::string& strVersion);

private:
    std::string FileUrl(const std::string& strName) const;

    std::string m_strBaseUrl;
    CMinisignVerifier m_verifier;
};
