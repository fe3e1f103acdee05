#include "platform/NmDialUpControl.h"

#include "platform/Tick.h"
#include "platform/Waiter.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QList>
#include <QMap>
#include <algorithm>
#include <atomic>
#include <optional>

namespace {

const QString NM_SERVICE = QStringLiteral("org.freedesktop.NetworkManager");
const QString NM_PATH = QStringLiteral("/org/freedesktop/NetworkManager");
const QString NM_IFACE = QStringLiteral("org.freedesktop.NetworkManager");
const QString SETTINGS_PATH = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString SETTINGS_IFACE = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString PROFILE_IFACE = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString ACTIVE_IFACE = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString PROPERTIES_IFACE = QStringLiteral("org.freedesktop.DBus.Properties");

// NMActiveConnectionState values; the others (unknown, activating, deactivating) are neither up
// nor over.
constexpr uint NM_ACTIVE_CONNECTION_STATE_ACTIVATED = 2;
constexpr uint NM_ACTIVE_CONNECTION_STATE_DEACTIVATED = 4;

// Where libdbus looks for the system bus when the environment names none.
const char* const DEFAULT_SYSTEM_BUS = "unix:path=/var/run/dbus/system_bus_socket";

// NetworkManager answers everything but a dial from what it holds, so a call still unanswered
// after this long finds it hung.
constexpr DWORD CALL_TIMEOUT = 10000;
// Giving up a dial must not keep anyone waiting long: this one call blocks.
constexpr DWORD ABANDON_TIMEOUT = 1000;
// How often an unanswered call, and the state of a connection being dialled, are looked at.
constexpr DWORD CALL_POLL = 10;
constexpr DWORD STATE_POLL = 100;

using CSettingsMap = QMap<QString, QVariantMap>;

struct CProfile
{
    QString strPath;
    std::string strId;
};

bool IsDialUpKind(const CSettingsMap& settings)
{
    const QString strType =
        settings.value(QStringLiteral("connection")).value(QStringLiteral("type")).toString();
    // A Bluetooth profile is dial-up networking ("dun") or a personal area network ("panu"),
    // which is a local network like Ethernet.
    if (strType == QLatin1String("bluetooth"))
        return settings.value(QStringLiteral("bluetooth")).value(QStringLiteral("type")) ==
               QLatin1String("dun");
    static const QStringList kinds{QStringLiteral("pppoe"), QStringLiteral("gsm"),
                                   QStringLiteral("cdma"), QStringLiteral("vpn"),
                                   QStringLiteral("wireguard")};
    return kinds.contains(strType);
}

// A compound value of a reply, taken only when it has the signature expected: the reply comes
// from another process, and demarshalling the wrong type would read garbage.
template <typename T> bool FromArgument(const QVariant& value, const char* pszSignature, T& result)
{
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return false;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String(pszSignature))
        return false;
    argument >> result;
    return true;
}

bool ToObjectPath(const QVariant& value, QString& strPath)
{
    if (value.userType() != qMetaTypeId<QDBusObjectPath>())
        return false;
    strPath = value.value<QDBusObjectPath>().path();
    return true;
}

QString SystemBusAddress()
{
    const QString strAddress = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return strAddress.isEmpty() ? QString::fromLatin1(DEFAULT_SYSTEM_BUS) : strAddress;
}

QString NewConnectionName()
{
    static std::atomic<unsigned> s_nCount{0};
    return QStringLiteral("qordal-dialup-%1").arg(s_nCount++);
}

} // namespace

class CNmDialUpControl::CImpl
{
public:
    CImpl(IWaiter& waiter, DWORD dwDialTimeout)
        : m_waiter(waiter), m_dwDialTimeout(dwDialTimeout), m_strName(NewConnectionName()),
          // A connection of our own, opened on the address in force now: the shared system bus
          // connection would keep a bus that has gone away, or the address it first saw.
          m_bus(QDBusConnection::connectToBus(SystemBusAddress(), m_strName))
    {
    }
    ~CImpl() { QDBusConnection::disconnectFromBus(m_strName); }

    // Calls a NetworkManager method and waits through the waiter for its answer; false for an
    // error answer, no answer within dwTimeout, or a cancel (then m_bCancelled is set).
    bool Call(const QString& strPath, const QString& strIface, const QString& strMethod,
              const QVariantList& args, DWORD dwTimeout, QVariantList* pReply = nullptr)
    {
        if (!m_bus.isConnected())
            return false;
        QDBusMessage message =
            QDBusMessage::createMethodCall(NM_SERVICE, strPath, strIface, strMethod);
        message.setArguments(args);
        // Unattended: a user that polkit does not allow gets a refusal, not a password prompt.
        message.setInteractiveAuthorizationAllowed(false);
        // The answer is delivered on the bus's own thread, so it arrives while the waiter lets
        // the caller's thread do what it must meanwhile.
        m_optPending = m_bus.asyncCall(message, static_cast<int>(dwTimeout));
        while (!m_optPending->isFinished()) {
            if (!m_waiter.Wait(CALL_POLL)) {
                m_bCancelled = true;
                return false;
            }
        }
        return TakeReply(pReply);
    }

    // After a cancel: the answer to the call that was under way, if it comes within a moment.
    bool LateReply(QVariantList& reply)
    {
        const DWORD dwStart = GetTickCount();
        while (!m_optPending->isFinished()) {
            if (GetTickCount() - dwStart >= ABANDON_TIMEOUT)
                return false;
            Sleep(CALL_POLL);
        }
        return TakeReply(&reply);
    }

    bool TakeReply(QVariantList* pReply)
    {
        const QDBusMessage reply = m_optPending->reply();
        if (reply.type() != QDBusMessage::ReplyMessage)
            return false;
        if (pReply)
            *pReply = reply.arguments();
        return true;
    }

    bool GetProperty(const QString& strPath, const QString& strIface, const char* pszName,
                     QVariant& value)
    {
        QVariantList reply;
        if (!Call(strPath, PROPERTIES_IFACE, QStringLiteral("Get"),
                  {strIface, QString::fromLatin1(pszName)}, CALL_TIMEOUT, &reply) ||
            reply.size() != 1 || reply[0].userType() != qMetaTypeId<QDBusVariant>())
            return false;
        value = reply[0].value<QDBusVariant>().variant();
        return true;
    }

    bool GetState(const QString& strActivePath, uint& nState)
    {
        QVariant value;
        if (!GetProperty(strActivePath, ACTIVE_IFACE, "State", value) ||
            value.userType() != QMetaType::UInt)
            return false;
        nState = value.toUInt();
        return true;
    }

    // The profiles of the dial-up kinds, in NetworkManager's order.
    bool ListProfiles(std::vector<CProfile>& profiles)
    {
        QVariantList reply;
        QList<QDBusObjectPath> paths;
        if (!Call(SETTINGS_PATH, SETTINGS_IFACE, QStringLiteral("ListConnections"), {},
                  CALL_TIMEOUT, &reply) ||
            reply.size() != 1 || !FromArgument(reply[0], "ao", paths))
            return false;
        profiles.clear();
        for (const QDBusObjectPath& path : paths) {
            CSettingsMap settings;
            if (!Call(path.path(), PROFILE_IFACE, QStringLiteral("GetSettings"), {}, CALL_TIMEOUT,
                      &reply) ||
                reply.size() != 1 || !FromArgument(reply[0], "a{sa{sv}}", settings))
                return false;
            if (!IsDialUpKind(settings))
                continue;
            if (profiles.size() == MAX_ENTRIES)
                return false;
            const QString strId =
                settings.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString();
            profiles.push_back({path.path(), strId.toStdString()});
        }
        return true;
    }

    // Withdraws a dial that is given up, so it does not come up after the run has moved on.
    // This one call blocks (briefly), as the waiter may be the one that was cancelled.
    void Abandon(const QString& strActivePath)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            NM_SERVICE, NM_PATH, NM_IFACE, QStringLiteral("DeactivateConnection"));
        message.setArguments({QVariant::fromValue(QDBusObjectPath(strActivePath))});
        message.setInteractiveAuthorizationAllowed(false);
        QDBusPendingCall pending = m_bus.asyncCall(message, static_cast<int>(ABANDON_TIMEOUT));
        pending.waitForFinished();
    }

    IWaiter& m_waiter;
    const DWORD m_dwDialTimeout;
    const QString m_strName;
    QDBusConnection m_bus;
    bool m_bCancelled = false;
    // The call last made.
    std::optional<QDBusPendingCall> m_optPending;
};

CNmDialUpControl::CNmDialUpControl(IWaiter& waiter, DWORD dwDialTimeout)
    : m_pImpl(std::make_unique<CImpl>(waiter, dwDialTimeout))
{
}

CNmDialUpControl::~CNmDialUpControl() = default;

bool CNmDialUpControl::EnumEntries(std::vector<std::string>& entries)
{
    std::vector<CProfile> profiles;
    if (!m_pImpl->ListProfiles(profiles))
        return false;
    entries.clear();
    for (const CProfile& profile : profiles)
        entries.push_back(profile.strId);
    return true;
}

bool CNmDialUpControl::EnumConnections(std::vector<CDialUpConnection>& connections)
{
    std::vector<CProfile> profiles;
    QVariant value;
    QList<QDBusObjectPath> actives;
    if (!m_pImpl->ListProfiles(profiles) ||
        !m_pImpl->GetProperty(NM_PATH, NM_IFACE, "ActiveConnections", value) ||
        !FromArgument(value, "ao", actives))
        return false;
    connections.clear();
    for (const QDBusObjectPath& active : actives) {
        // One that cannot be read any more has gone since the list was made: it is not active.
        QString strProfile;
        if (!m_pImpl->GetProperty(active.path(), ACTIVE_IFACE, "Connection", value) ||
            !ToObjectPath(value, strProfile)) {
            if (m_pImpl->m_bCancelled)
                return false;
            continue;
        }
        const auto it = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const CProfile& p) { return p.strPath == strProfile; });
        if (it == profiles.end())
            continue;
        if (connections.size() == MAX_CONNECTIONS)
            return false;
        connections.push_back({active.path().toStdString(), it->strId});
    }
    return true;
}

bool CNmDialUpControl::GetConnectStatus(const CDialUpConnection& connection, bool& bConnected)
{
    uint nState = 0;
    if (!m_pImpl->GetState(QString::fromStdString(connection.strHandle), nState))
        return false;
    bConnected = nState == NM_ACTIVE_CONNECTION_STATE_ACTIVATED;
    return true;
}

void CNmDialUpControl::HangUp(const CDialUpConnection& connection)
{
    m_pImpl->Call(
        NM_PATH, NM_IFACE, QStringLiteral("DeactivateConnection"),
        {QVariant::fromValue(QDBusObjectPath(QString::fromStdString(connection.strHandle)))},
        CALL_TIMEOUT);
}

bool CNmDialUpControl::Dial(const std::string& strEntryName)
{
    const DWORD dwStart = GetTickCount();
    const DWORD dwTimeout = m_pImpl->m_dwDialTimeout;
    const auto Remaining = [&]() -> DWORD {
        const DWORD dwElapsed = GetTickCount() - dwStart;
        return dwElapsed >= dwTimeout ? 0 : dwTimeout - dwElapsed;
    };

    std::vector<CProfile> profiles;
    if (!m_pImpl->ListProfiles(profiles))
        return false;
    // Names compare case-sensitively; of profiles sharing a name the first is dialled.
    const auto it = std::find_if(profiles.begin(), profiles.end(),
                                 [&](const CProfile& p) { return p.strId == strEntryName; });
    if (it == profiles.end() || Remaining() == 0)
        return false;

    // No device and no specific object: NetworkManager picks what the profile needs.
    const QVariant root = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    QVariantList reply;
    QString strActive;
    if (!m_pImpl->Call(NM_PATH, NM_IFACE, QStringLiteral("ActivateConnection"),
                       {QVariant::fromValue(QDBusObjectPath(it->strPath)), root, root},
                       std::max<DWORD>(1, Remaining()), &reply)) {
        // Cancelled while NetworkManager was starting it: withdrawn as soon as it is known.
        if (m_pImpl->m_bCancelled && m_pImpl->LateReply(reply) && reply.size() == 1 &&
            ToObjectPath(reply[0], strActive))
            m_pImpl->Abandon(strActive);
        return false;
    }
    if (reply.size() != 1 || !ToObjectPath(reply[0], strActive))
        return false;

    for (;;) {
        uint nState = 0;
        if (!m_pImpl->GetState(strActive, nState)) {
            // Gone: NetworkManager dropped the attempt (or we were cancelled).
            if (m_pImpl->m_bCancelled)
                m_pImpl->Abandon(strActive);
            return false;
        }
        if (nState == NM_ACTIVE_CONNECTION_STATE_ACTIVATED)
            return true;
        if (nState == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED)
            return false;
        const DWORD dwLeft = Remaining();
        if (dwLeft == 0 || !m_pImpl->m_waiter.Wait(std::min(STATE_POLL, dwLeft))) {
            m_pImpl->Abandon(strActive);
            return false;
        }
    }
}
