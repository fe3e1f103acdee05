#pragma once

#include "core/platform/Types.h"

#include <string>
#include <vector>

class IDialUpControl;
class IWaiter;

// Dial-up connection control, without a window: the phone book as the connection lists show it,
// and making one entry the connected one before a target's ping. The window and the command
// line both dial through this, so they hang up, dial and wait alike.
class CDialUp
{
public:
    // The pause after each hang-up, and after a dial before the line is used.
    static constexpr DWORD HANG_UP_WAIT = 1000;
    static constexpr DWORD DIAL_WAIT = 500;

    CDialUp(IDialUpControl& control, IWaiter& waiter) : m_control(control), m_waiter(waiter) {}

    // The phone-book entries in the order of the connection lists, where the remembered choices
    // are indexes: sorted ignoring letter case (then by case), each name once. Empty when the
    // phone book cannot be read.
    std::vector<std::string> SortedEntries();

    // Makes strEntryName the connected entry: when an active connection of it is up, wherever it
    // is listed, nothing at all is done; otherwise every one that is up is hung up, each followed
    // by a pause;
    // then the entry is dialled, followed by a pause. Connections in any other state are left
    // alone. True when the line is up; false when the connections could not be listed, the dial
    // failed or a wait was cancelled.
    bool ConnectEntry(const std::string& strEntryName);

private:
    IDialUpControl& m_control;
    IWaiter& m_waiter;
};
