// Dial-up connection control.
#include "mainwnd/QordalDlg.h"

bool CQordalDlg::DialEntry(const char* pszEntryName, int nActionIndex)
{
    // The dial-up service is not reached yet, so no entry can be connected: the dial fails and
    // posts nothing, and the sequencer ends the run at this row.
    (void)pszEntryName;
    (void)nActionIndex;
    return false;
}
