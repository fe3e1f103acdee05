/*
 * Fills a CSectionRoute from a section's optional IpVersion and Interface values. A key that is
 * absent leaves the default in place. It stops at the first invalid value, reporting the section,
 * the key and the value.
 */
#include "core/measure/SectionRoute.h"

#include "core/config/IspConfig.h"

bool ReadSectionRoute(const CIspConfig& config, const std::string& strSection, CSectionRoute& route,
                      std::string& strError)
{
    // The reset keeps nothing from an earlier call when a key is absent.
    route = CSectionRoute();
    std::string strVersion;
    if (config.FindIspValue(strSection, ISP_KEY_IPVERSION, strVersion)) {
        if (strVersion == "4") {
            route.version = EIpVersion::V4;
        } else if (strVersion == "6") {
            route.version = EIpVersion::V6;
        } else {
            strError = "The section \"" + strSection + "\" has an IpVersion value \"" + strVersion +
                       "\" that is neither 4 nor 6";
            return false;
        }
    }
    std::string strInterface;
    std::string strWhyNot;
    if (config.FindIspValue(strSection, ISP_KEY_INTERFACE, strInterface) &&
        !FindBinding(strInterface, route.binding, strWhyNot)) {
        strError = "The section \"" + strSection + "\" has an Interface value \"" + strInterface +
                   "\": " + strWhyNot;
        return false;
    }
    return true;
}
