#pragma once

#include "core/platform/Internet.h"

// The internet library's FtpCommand, looked up by name once at start-up: resuming an FTP
// transfer needs it, and when the library offers no such entry the program still runs and
// refuses resumes. g_ftpCommandImport is written before any transfer starts, then only read.
class CFtpCommandImport
{
public:
    using FtpCommandProc = bool (*)(HINTERNET hConnect, bool fExpectResponse, DWORD dwFlags,
                                    const char* pszCommand, void* pContext,
                                    HINTERNET* phFtpCommand);

    CFtpCommandImport();
    ~CFtpCommandImport();
    CFtpCommandImport(const CFtpCommandImport&) = delete;
    CFtpCommandImport& operator=(const CFtpCommandImport&) = delete;

    // Null when the library lacks the entry (tests clear it to run without one).
    FtpCommandProc m_pfnFtpCommandA = nullptr;
};

extern CFtpCommandImport g_ftpCommandImport;
