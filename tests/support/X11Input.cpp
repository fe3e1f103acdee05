#include "support/X11Input.h"

#include <X11/Xlib.h>
#include <initializer_list>
#include <utility>

namespace {

// Sends the events (filled in but for their display) to nWindow over a connection of their own,
// flushed and closed, so they are on their way at return.
void Send(unsigned long nWindow, std::initializer_list<std::pair<XEvent, long>> events)
{
    Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay)
        return;
    for (auto [event, nMask] : events) {
        event.xany.display = pDisplay;
        XSendEvent(pDisplay, nWindow, nMask != NoEventMask, nMask, &event);
    }
    XFlush(pDisplay);
    XCloseDisplay(pDisplay);
}

// The atom named pszName, as the server knows it.
long InternAtom(const char* pszName)
{
    Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay)
        return 0;
    const long nAtom = static_cast<long>(XInternAtom(pDisplay, pszName, False));
    XCloseDisplay(pDisplay);
    return nAtom;
}

} // namespace

void SendX11Key(unsigned long nWindow, const std::string& strKeySym)
{
    Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay)
        return;
    XEvent event{};
    XKeyEvent& key = event.xkey;
    key.window = nWindow;
    key.root = DefaultRootWindow(pDisplay);
    key.time = CurrentTime;
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(pDisplay, XStringToKeysym(strKeySym.c_str()));
    XCloseDisplay(pDisplay);
    XEvent release = event;
    key.type = KeyPress;
    release.xkey.type = KeyRelease;
    Send(nWindow, {{event, KeyPressMask}, {release, KeyReleaseMask}});
}

void SendX11CloseBox(unsigned long nWindow)
{
    XEvent event{};
    XClientMessageEvent& message = event.xclient;
    message.type = ClientMessage;
    message.window = nWindow;
    message.message_type = static_cast<Atom>(InternAtom("WM_PROTOCOLS"));
    message.format = 32;
    message.data.l[0] = InternAtom("WM_DELETE_WINDOW");
    message.data.l[1] = CurrentTime;
    Send(nWindow, {{event, NoEventMask}});
}
