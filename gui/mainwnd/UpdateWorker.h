#pragma once

class CQordalDlg;

// One self-update, run on the UI thread (its download dialogs are windows, which leave the other
// windows usable; a signature is checked on a thread of its own), started by the main
// dialog's Update now and ended by the WM_UPDATE_DONE it posts to that dialog.
//
// The files are downloaded into a folder of this update's own beside the program, held open
// and checked through that descriptor. The configuration's signature must name it, no older
// than the one last installed; only then is it renamed onto "<base>ini" and its version
// remembered. The program's must name it, for this machine, no older than the running one;
// only then is it given the running program's permission bits and renamed onto "<base>new". A
// file that fails its check is deleted and the user is told, once, what was left unchanged; a
// failed or cancelled download is reported by its dialog alone. WM_UPDATE_DONE carries 1 when
// "<base>new" is ready for the restart, otherwise 0. Returns 0.
unsigned UpdateWorker(CQordalDlg* pDlg);

// Hands over to the updated program (restart step 1, with "<base>new"), once WM_UPDATE_DONE has
// said it is ready. The user is told first when the running program has file capabilities,
// which the program written anew will lack, with the command that gives them again. When it
// cannot be started, "<base>new" is deleted and the user told; then false, and the program
// goes on.
bool LaunchUpdatedProgram(CQordalDlg* pDlg);
