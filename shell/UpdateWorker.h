#pragma once

class CQordalDlg;

// One self-update, run on the UI thread (its download dialogs are windows, which leave the other
// windows usable; a signature is checked on a thread of its own), started by the main
// dialog's Update now and ended by the WM_UPDATE_DONE it posts to that dialog.
//
// The configuration is downloaded into "<base>~in" and its signature checked; only then is it
// copied onto "<base>ini". The program is then downloaded into "<base>new", its signature
// checked (it must name a version no older than the running one), and it is given the running
// program's permission bits. A file that fails its check is deleted and the user is told, once,
// what was left unchanged; a failed or cancelled download is reported by its dialog alone.
// WM_UPDATE_DONE carries 1 when "<base>new" is ready for the restart, otherwise 0. Returns 0.
unsigned UpdateWorker(CQordalDlg* pDlg);
