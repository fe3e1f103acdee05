// The download test.
#include "mainwnd/QordalDlg.h"

bool CQordalDlg::RunDownloadTest(const char* pszSectionName)
{
    // The transfer dialogs that measure a download are not part of this program yet: the test
    // fails without a result line, as for a section without a Download value.
    (void)pszSectionName;
    return false;
}
