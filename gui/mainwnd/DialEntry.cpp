// Dial-up connection control, as the window does it.
#include "core/measure/DialUp.h"
#include "core/platform/NmDialUpControl.h"
#include "gui/mainwnd/QordalDlg.h"
#include "gui/mainwnd/WindowWaiter.h"

bool CQordalDlg::DialEntry(const char* pszEntryName, int nActionIndex)
{
    // The dial and its pauses run inside this step; meanwhile the window keeps painting but
    // takes no input, so nothing can start or change under the run; closing it ends the dial.
    CWindowWaiter waiter(this);
    CNmDialUpControl control(waiter, m_nDialTimeout);
    const bool bUp = CDialUp(control, waiter).ConnectEntry(pszEntryName);
    if (waiter.Cancelled())
        m_bCloseAfterRun = true;
    if (!bUp)
        return false;
    PostMessage(this, WM_RUN_STEP, 1, nActionIndex);
    return true;
}
