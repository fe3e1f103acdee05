// Dial-up connection control, as the window does it.
#include "engine/DialUp.h"
#include "mainwnd/QordalDlg.h"
#include "mainwnd/WindowWaiter.h"
#include "platform/NmDialUpControl.h"

bool CQordalDlg::DialEntry(const char* pszEntryName, int nActionIndex)
{
    // The dial and its pauses run inside this step; meanwhile the window keeps painting but
    // takes no input, so nothing can start, close or change under the run.
    CWindowWaiter waiter(this);
    CNmDialUpControl control(waiter, m_nDialTimeout);
    if (!CDialUp(control, waiter).ConnectEntry(pszEntryName))
        return false;
    PostMessage(this, WM_RUN_STEP, 1, nActionIndex);
    return true;
}
