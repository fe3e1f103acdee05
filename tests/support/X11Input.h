#pragma once

// Input through the X server, as a keyboard and a window manager give it: the events travel
// through the server and reach the program by its own connection, after whatever it is doing,
// the way a user's keys do. For tests under the virtual X server of XvfbTestMain.
#include <string>

// Presses and releases the key named strKeySym ("F1", "Escape", "Menu") in window nWindow.
void SendX11Key(unsigned long nWindow, const std::string& strKeySym);
// What a window manager sends when the user clicks the window's close box.
void SendX11CloseBox(unsigned long nWindow);
