#pragma once

#include <string>
#include <vector>

// One active dial-up connection as the enumeration found it.
struct CDialUpConnection
{
    // Names the connection for the calls below; meaningful only to the control that gave it.
    std::string strHandle;
    // The phone-book entry it was brought up from.
    std::string strEntryName;
};

// The dial-up service: its phone book, its active connections, hanging up and dialling. Only
// dial-up kinds of connection appear here; the local network never does, so nothing here can
// hang it up. Every call returns within a bounded time.
class IDialUpControl
{
public:
    virtual ~IDialUpControl() = default;

    // The phone-book entry names in the service's own order; false when the service cannot be
    // reached or answers wrongly.
    virtual bool EnumEntries(std::vector<std::string>& entries) = 0;
    // The active dial-up connections, in any state; false as above.
    virtual bool EnumConnections(std::vector<CDialUpConnection>& connections) = 0;
    // Whether the connection is up now; false when its state cannot be read (it went away).
    virtual bool GetConnectStatus(const CDialUpConnection& connection, bool& bConnected) = 0;
    // Asks the service to hang the connection up; a refusal is not reported.
    virtual void HangUp(const CDialUpConnection& connection) = 0;
    // Dials the entry without asking the user anything, and returns once it is up (true) or
    // has failed, been refused, timed out or been cancelled (false).
    virtual bool Dial(const std::string& strEntryName) = 0;
};
