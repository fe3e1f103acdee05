#pragma once

#include "core/platform/Types.h"
#include "core/run/Run.h"

#include <cstdint>
#include <cstdio>
#include <string>

// A transfer's events on a terminal: nobody is asked anything, and while bytes move one line on
// pStream (standard error) keeps showing the percentage, the bytes and the current rate, when
// that stream is a terminal; otherwise nothing is shown.
class CTerminalEvents : public IRunEvents
{
public:
    CTerminalEvents(std::FILE* pStream, bool bTerminal) : m_pStream(pStream), m_bTerminal(bTerminal)
    {
    }

    void SetStatus(const std::string&) override {}
    void SetProgressRange(std::uint64_t nFileSize) override;
    void PlayAnimation() override;
    // The temporary file is the program's own: replaced unasked, as in the window.
    bool AskOverwrite(const std::string&) override { return true; }
    // No prompt: a server that wants credentials the configuration does not give refuses the
    // download.
    bool AskCredentials(const std::string& strTarget, bool bProxy, std::string&,
                        std::string&) override;
    // Why the last transfer was refused for want of credentials, once; empty when it was not.
    std::string TakeRefusal() override;
    void ShowPercentage(int nPercent) override;
    void SetProgressPos(std::uint64_t nBytesRead) override;
    void ShowTimeLeft(DWORD, std::uint64_t, std::uint64_t) override {}
    void ShowTransferRate(double dblRate) override;
    void ShowBytesMoved(std::uint64_t nBytes) override;

    // Clears the progress line, if one is shown.
    void EndProgress();

private:
    void Draw(bool bForce);

    std::FILE* m_pStream;
    const bool m_bTerminal;
    bool m_bShown = false;
    bool m_bSizeKnown = false;
    int m_nPercent = 0;
    std::uint64_t m_nBytes = 0;
    double m_dblRate = -1.0; // none measured yet
    DWORD m_dwLastDraw = 0;
    std::string m_strRefusal;
};
