#pragma once

#include "gui/transfer/HttpDownloadDlg.h"

// Fetches the signature of an update's file. A server that answers without the signature (404
// or any other refusal) has not failed a download to report here: the update reports the file
// as unverifiable, in one message of its own, so this dialog then ends without a word and sets
// m_bNotFound. Every other failure it reports as any download does.
class CSignatureDownloadDlg : public CHttpDownloadDlg
{
    Q_OBJECT

public:
    CSignatureDownloadDlg();

    // Set when the server answered without the file; read after DoModal.
    bool m_bNotFound = false;

protected:
    void OnWindowMessage(CWindowMessage& message) override;
};
