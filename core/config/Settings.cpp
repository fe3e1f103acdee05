#include "core/config/Settings.h"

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
    QCoreApplication::setOrganizationName(QString::fromStdString(strKey));
}

std::string CSettings::FileName()
{
    return OpenSettings().fileName().toStdString();
}

int CSettings::GetProfileInt(const char* pszName, int nDefault)
{
    const QVariant value = OpenSettings().value(QLatin1String(pszName));
    bool bOk = false;
    const int nValue = value.toInt(&bOk);
    return value.isValid() && bOk ? nValue : nDefault;
}

std::string CSettings::GetProfileString(const char* pszName, const std::string& strDefault)
{
    const QVariant value = OpenSettings().value(QLatin1String(pszName));
    if (!value.isValid())
        return strDefault;
    // Bytes that are no UTF-8 were stored as they are (see WriteProfileString).
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().toStdString();
    // A value written by hand with commas in it reads as a list: give it back as written.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(',')).toStdString();
    return value.toString().toStdString();
}

void CSettings::WriteProfileInt(const char* pszName, int nValue)
{
    OpenSettings().setValue(QLatin1String(pszName), nValue);
}

void CSettings::WriteProfileString(const char* pszName, const std::string& strValue)
{
    // A section name from the configuration may hold any bytes; text that is no UTF-8 would
    // come back altered, so it is kept as bytes instead.
    const QByteArray bytes = QByteArray::fromStdString(strValue);
    const QString strText = QString::fromUtf8(bytes);
    if (strText.toUtf8() == bytes)
        OpenSettings().setValue(QLatin1String(pszName), strText);
    else
        OpenSettings().setValue(QLatin1String(pszName), bytes);
}
