/*
 * Defines the global import object, whose constructor looks up FtpCommandA by name during static
 * initialisation.
 */
#include "core/transfer/ftp/FtpCommandImport.h"

CFtpCommandImport g_ftpCommandImport;

CFtpCommandImport::CFtpCommandImport()
    : m_pfnFtpCommandA(reinterpret_cast<FtpCommandProc>(InternetFindExport("FtpCommandA")))
{
}

CFtpCommandImport::~CFtpCommandImport()
{
    m_pfnFtpCommandA = nullptr;
}
