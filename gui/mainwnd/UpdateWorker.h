#pragma once

class CQordalDlg;

// One self-update (core/update/Update.h), run on the UI thread from the main dialog's Update
// now: its download dialogs are windows, which leave the other windows usable; a signature is
// checked on a thread of its own. Ended by the WM_UPDATE_DONE it posts to that dialog, which
// carries 1 when "<base>new" is ready for the restart, otherwise 0. Returns 0.
unsigned UpdateWorker(CQordalDlg* pDlg);

// Hands over to the updated program (restart step 1), once WM_UPDATE_DONE has said it is
// ready; false, with the user told, when it cannot be started, and the program goes on.
bool LaunchUpdatedProgram(CQordalDlg* pDlg);
