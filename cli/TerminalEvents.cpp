#include "cli/TerminalEvents.h"

#include "core/output/ResultLines.h"
#include "core/platform/Tick.h"

#include <algorithm>
#include <string>
#include <utility>

void CTerminalEvents::SetProgressRange(std::uint64_t nFileSize)
{
    m_bSizeKnown = nFileSize != 0;
}

void CTerminalEvents::PlayAnimation()
{
    // A new transfer: nothing of the last one is shown.
    m_bSizeKnown = false;
    m_nPercent = 0;
    m_nBytes = 0;
    m_dblRate = -1.0;
}

bool CTerminalEvents::AskCredentials(const std::string& strTarget, bool bProxy, std::string&,
                                     std::string&)
{
    m_strRefusal = std::string(bProxy ? "The proxy " : "The server ") + strTarget +
                   " asks for a user name and password, which the configuration does not give";
    return false;
}

std::string CTerminalEvents::TakeRefusal()
{
    return std::exchange(m_strRefusal, std::string());
}

// A new percentage comes with its byte count, which is drawn with it.
void CTerminalEvents::ShowPercentage(int nPercent)
{
    m_nPercent = nPercent;
}

void CTerminalEvents::SetProgressPos(std::uint64_t nBytesRead)
{
    m_nBytes = std::max(m_nBytes, nBytesRead);
    Draw(true);
}

void CTerminalEvents::ShowTransferRate(double dblRate)
{
    m_dblRate = dblRate;
    Draw(true);
}

void CTerminalEvents::ShowBytesMoved(std::uint64_t nBytes)
{
    m_nBytes = nBytes;
    Draw(false);
}

void CTerminalEvents::Draw(bool bForce)
{
    if (!m_bTerminal)
        return;
    // The byte count alone changes many times a second: a few redraws are enough to read.
    const DWORD dwNow = GetTickCount();
    if (!bForce && m_bShown && dwNow - m_dwLastDraw < 200)
        return;
    m_dwLastDraw = dwNow;
    std::string strLine = "\r";
    if (m_bSizeKnown)
        strLine += std::to_string(m_nPercent) + "%  ";
    strLine += std::to_string(m_nBytes) + " bytes";
    if (m_dblRate >= 0.0)
        strLine += "  " + FormatRate(m_dblRate);
    // Erase what a longer line before left behind.
    strLine += "\033[K";
    std::fputs(strLine.c_str(), m_pStream);
    std::fflush(m_pStream);
    m_bShown = true;
}

void CTerminalEvents::EndProgress()
{
    if (!m_bShown)
        return;
    std::fputs("\r\033[K", m_pStream);
    std::fflush(m_pStream);
    m_bShown = false;
}
