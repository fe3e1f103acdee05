#include "core/platform/NmDialUpControl.h"

#include "core/platform/Tick.h"
#include "core/platform/Waiter.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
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

    // How long the next call may take: the rest of the dial while one is under way, so that
    // the whole dial ends by its deadline, else the bound of a single call.
    DWORD CallTimeout() const
    {
        if (!m_bDialing)
            return CALL_TIMEOUT;
        const DWORD dwElapsed = GetTickCount() - m_dwDialStart;
        return dwElapsed >= m_dwDialTimeout ? 0 : m_dwDialTimeout - dwElapsed;
    }

    // Sends a NetworkManager method call whose answer may take dwTimeout.
    void Send(const QString& strPath, const QString& strIface, const QString& strMethod,
              const QVariantList& args, DWORD dwTimeout)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(NM_SERVICE, strPath, strIface, strMethod);
        message.setArguments(args);
        // Unattended: a user that polkit does not allow gets a refusal, not a password prompt.
        message.setInteractiveAuthorizationAllowed(false);
        // The answer is delivered on the bus's own thread, so it arrives while the waiter lets
        // the caller's thread do what it must meanwhile.
        m_optPending = m_bus.asyncCall(message, static_cast<int>(dwTimeout));
    }

    // Waits through the waiter, up to dwLimit, for the answer to the call last sent; false for
    // an error answer, none in time, or a cancel (then m_bCancelled is set).
    bool Await(DWORD dwLimit, QVariantList* pReply)
    {
        const DWORD dwStart = GetTickCount();
        while (!m_optPending->isFinished()) {
            const DWORD dwElapsed = GetTickCount() - dwStart;
            if (dwElapsed >= dwLimit)
                return false;
            if (!m_waiter.Wait(std::min(CALL_POLL, dwLimit - dwElapsed))) {
                m_bCancelled = true;
                return false;
            }
        }
        return TakeReply(pReply);
    }

    // Calls a NetworkManager method and waits for its answer within CallTimeout().
    bool Call(const QString& strPath, const QString& strIface, const QString& strMethod,
              const QVariantList& args, QVariantList* pReply = nullptr)
    {
        const DWORD dwTimeout = CallTimeout();
        if (!m_bus.isConnected() || dwTimeout == 0)
            return false;
        Send(strPath, strIface, strMethod, args, dwTimeout);
        return Await(dwTimeout, pReply);
    }

    // After a cancel or the deadline: the answer to the call that was under way, if it comes
    // within a moment.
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
                  {strIface, QString::fromLatin1(pszName)}, &reply) ||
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
        if (!Call(SETTINGS_PATH, SETTINGS_IFACE, QStringLiteral("ListConnections"), {}, &reply) ||
            reply.size() != 1 || !FromArgument(reply[0], "ao", paths))
            return false;
        profiles.clear();
        for (const QDBusObjectPath& path : paths) {
            CSettingsMap settings;
            if (!Call(path.path(), PROFILE_IFACE, QStringLiteral("GetSettings"), {}, &reply) ||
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
    // These calls block (briefly), as the waiter may be the one that was cancelled.
    void Abandon(const QString& strActivePath)
    {
        Send(NM_PATH, NM_IFACE, QStringLiteral("DeactivateConnection"),
             {QVariant::fromValue(QDBusObjectPath(strActivePath))}, ABANDON_TIMEOUT);
        m_optPending->waitForFinished();
    }

    // A property read that blocks, for the withdrawal.
    bool GetPropertyNow(const QString& strPath, const QString& strIface, const char* pszName,
                        QVariant& value)
    {
        Send(strPath, PROPERTIES_IFACE, QStringLiteral("Get"),
             {strIface, QString::fromLatin1(pszName)}, ABANDON_TIMEOUT);
        m_optPending->waitForFinished();
        QVariantList reply;
        if (!TakeReply(&reply) || reply.size() != 1 ||
            reply[0].userType() != qMetaTypeId<QDBusVariant>())
            return false;
        value = reply[0].value<QDBusVariant>().variant();
        return true;
    }

    // Withdraws a dial whose activation is not known: the answer that would name it may come
    // in a moment, or never, while the activation itself comes into being. Every activation of
    // the profile that is there by then is withdrawn.
    void AbandonProfile(const QString& strProfilePath)
    {
        QVariantList reply;
        QString strActive;
        if (LateReply(reply) && reply.size() == 1 && ToObjectPath(reply[0], strActive)) {
            Abandon(strActive);
            return;
        }
        QVariant value;
        QList<QDBusObjectPath> actives;
        if (!GetPropertyNow(NM_PATH, NM_IFACE, "ActiveConnections", value) ||
            !FromArgument(value, "ao", actives))
            return;
        for (const QDBusObjectPath& active : actives) {
            QString strProfile;
            if (GetPropertyNow(active.path(), ACTIVE_IFACE, "Connection", value) &&
                ToObjectPath(value, strProfile) && strProfile == strProfilePath)
                Abandon(active.path());
        }
    }

    // An error answer from NetworkManager itself (a refusal) rather than none in time.
    bool Refused() const
    {
        return m_optPending->isFinished() && m_optPending->isError() &&
               m_optPending->error().type() != QDBusError::NoReply &&
               m_optPending->error().type() != QDBusError::Timeout;
    }

    IWaiter& m_waiter;
    const DWORD m_dwDialTimeout;
    const QString m_strName;
    QDBusConnection m_bus;
    bool m_bCancelled = false;
    // While a dial is under way, every call shares its deadline.
    bool m_bDialing = false;
    DWORD m_dwDialStart = 0;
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
        {QVariant::fromValue(QDBusObjectPath(QString::fromStdString(connection.strHandle)))});
}

bool CNmDialUpControl::Dial(const std::string& strEntryName)
{
    CImpl& impl = *m_pImpl;
    // One deadline for the whole dial: every call below may take only what is left of it.
    impl.m_bDialing = true;
    impl.m_dwDialStart = GetTickCount();
    const bool bUp = DialUntilDeadline(strEntryName);
    impl.m_bDialing = false;
    return bUp;
}

bool CNmDialUpControl::DialUntilDeadline(const std::string& strEntryName)
{
    CImpl& impl = *m_pImpl;
    std::vector<CProfile> profiles;
    if (!impl.ListProfiles(profiles))
        return false;
    // Names compare case-sensitively; of profiles sharing a name the first is dialled.
    const auto it = std::find_if(profiles.begin(), profiles.end(),
                                 [&](const CProfile& p) { return p.strId == strEntryName; });
    const DWORD dwLeft = impl.CallTimeout();
    if (it == profiles.end() || dwLeft == 0 || !impl.m_bus.isConnected())
        return false;

    // No device and no specific object: NetworkManager picks what the profile needs. The bus
    // keeps the call open a moment past the deadline, so that an answer just too late still
    // names the activation to withdraw.
    const QVariant root = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    impl.Send(NM_PATH, NM_IFACE, QStringLiteral("ActivateConnection"),
              {QVariant::fromValue(QDBusObjectPath(it->strPath)), root, root},
              dwLeft + ABANDON_TIMEOUT);
    QVariantList reply;
    QString strActive;
    if (!impl.Await(dwLeft, &reply)) {
        // Refused: nothing was started. Cancelled or too slow: it may be starting now.
        if (!impl.Refused())
            impl.AbandonProfile(it->strPath);
        return false;
    }
    if (reply.size() != 1 || !ToObjectPath(reply[0], strActive)) {
        impl.AbandonProfile(it->strPath);
        return false;
    }

    for (;;) {
        uint nState = 0;
        if (!impl.GetState(strActive, nState)) {
            // Gone (NetworkManager dropped the attempt), unreadable, cancelled or out of time.
            impl.Abandon(strActive);
            return false;
        }
        if (nState == NM_ACTIVE_CONNECTION_STATE_ACTIVATED)
            return true;
        if (nState == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED)
            return false;
        const DWORD dwRest = impl.CallTimeout();
        if (dwRest == 0 || !impl.m_waiter.Wait(std::min(STATE_POLL, dwRest))) {
            impl.Abandon(strActive);
            return false;
        }
    }
}
