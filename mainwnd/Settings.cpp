/*
 * Keeps integer and string preferences in the platform's native per-user settings store, filed
 * under the application's organization and application names. Each call opens its own QSettings,
 * so a read or write lands under whatever organization name SetRegistryKey last set.
 */
#include "mainwnd/Settings.h"

#include <QCoreApplication>
#include <QSettings>

namespace {

QSettings OpenSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

} // namespace

void CSettings::SetRegistryKey(const std::string& strKey)
{
    // Changes the organization name for the whole process, so every later settings call is filed
    // under it.
    QCoreApplication::setOrganizationName(QString::fromStdString(strKey));
}

int CSettings::GetProfileInt(const char* pszName, int nDefault)
{
    const QVariant value = OpenSettings().value(QLatin1String(pszName));
    bool bOk = false;
    const int nValue = value.toInt(&bOk);
    // A missing value, or one that does not convert to an int, yields nDefault: a stored "42"
    // gives 42, a stored "abc" gives nDefault.
    return value.isValid() && bOk ? nValue : nDefault;
}

std::string CSettings::GetProfileString(const char* pszName, const std::string& strDefault)
{
    const QVariant value = OpenSettings().value(QLatin1String(pszName));
    return value.isValid() ? value.toString().toStdString() : strDefault;
}

void CSettings::WriteProfileInt(const char* pszName, int nValue)
{
    OpenSettings().setValue(QLatin1String(pszName), nValue);
}

void CSettings::WriteProfileString(const char* pszName, const std::string& strValue)
{
    OpenSettings().setValue(QLatin1String(pszName), QString::fromStdString(strValue));
}
