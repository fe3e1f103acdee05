#pragma once

#include "core/platform/DialUpControl.h"
#include "core/platform/Types.h"

#include <memory>

class IWaiter;

// The dial-up service on Linux: NetworkManager on the system bus. The phone book is its
// connection profiles of the dial-up kinds (PPPoE, mobile broadband, Bluetooth dial-up
// networking, VPN, WireGuard), named by their id; Ethernet and Wi-Fi profiles are never seen.
// Every D-Bus call is made asynchronously and waited for through the waiter, so the caller
// decides what happens meanwhile. No system bus, no NetworkManager on it, or any D-Bus error:
// the call fails.
class CNmDialUpControl : public IDialUpControl
{
public:
    // How long a dial may take, every call to NetworkManager included, until its connection is
    // up; a dial still not up then failed and its activation is withdrawn.
    static constexpr DWORD DIAL_TIMEOUT = 60000;
    // More entries or connections than these fail the enumeration, as a full buffer would.
    static constexpr size_t MAX_ENTRIES = 256;
    static constexpr size_t MAX_CONNECTIONS = 256;

    explicit CNmDialUpControl(IWaiter& waiter, DWORD dwDialTimeout = DIAL_TIMEOUT);
    ~CNmDialUpControl() override;
    CNmDialUpControl(const CNmDialUpControl&) = delete;
    CNmDialUpControl& operator=(const CNmDialUpControl&) = delete;

    bool EnumEntries(std::vector<std::string>& entries) override;
    bool EnumConnections(std::vector<CDialUpConnection>& connections) override;
    bool GetConnectStatus(const CDialUpConnection& connection, bool& bConnected) override;
    void HangUp(const CDialUpConnection& connection) override;
    bool Dial(const std::string& strEntryName) override;

private:
    bool DialUntilDeadline(const std::string& strEntryName);

    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
