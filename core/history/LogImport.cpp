/*
 * Turns a results log back into history runs. CLineSource hands ImportLog one line at a time from
 * the open file: a date line starts a block, a CBlockReader parses the block's following lines
 * into a CRunReport, and an empty line or the end of the file ends the block. Ending a block
 * hashes its lines into a 16-byte key, then either skips the block as a run already recorded or
 * inserts it through the CHistoryStore write begun before the first line, which is committed only
 * after the last block.
 */
#include "core/history/LogImport.h"

#include "core/text/AsciiText.h"
#include "core/history/HistoryStore.h"
#include "core/output/ResultLines.h"

#include <QCryptographicHash>
#include <QDate>
#include <QTime>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool EndsWith(const std::string& str, const std::string& strEnd)
{
    return str.size() >= strEnd.size() &&
           str.compare(str.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

bool StartsWith(const std::string& str, const std::string& strStart)
{
    // compare clamps the length to str's size, so a str shorter than strStart compares unequal.
    return str.compare(0, strStart.size(), strStart) == 0;
}

// Digits only, as the program writes a whole number.
std::optional<std::uint64_t> WholeNumber(const std::string& str, std::uint64_t nMax)
{
    std::uint64_t n = 0;
    // A leading zero is refused so that formatting the number writes the same text back: "025"
    // gives nothing, "25" gives 25, and "0" alone passes. Twenty or more digits are refused before
    // parsing.
    if (str.empty() || str.size() > 19 || (str.size() > 1 && str[0] == '0'))
        return std::nullopt;
    const auto result = std::from_chars(str.data(), str.data() + str.size(), n);
    // The whole string must be consumed and the value must not exceed nMax, so "21x" is refused,
    // and so is a round trip above 0xFFFFFFFF.
    if (result.ec != std::errc() || result.ptr != str.data() + str.size() || n > nMax)
        return std::nullopt;
    return n;
}

// The fixed width and the separator positions make "dd/mm/yyyy HH:MM" the only shape accepted; the
// digits of each field are checked by the lambda below.
std::optional<QDateTime> DateLine(const std::string& strLine)
{
    // "%d/%m/%Y %H:%M"
    if (strLine.size() != 16 || strLine[2] != '/' || strLine[5] != '/' || strLine[10] != ' ' ||
        strLine[13] != ':')
        return std::nullopt;
    const auto number = [&](size_t nAt, size_t nDigits) {
        int n = 0;
        for (size_t i = nAt; i < nAt + nDigits; ++i) {
            if (strLine[i] < '0' || strLine[i] > '9')
                return -1;
            n = n * 10 + (strLine[i] - '0');
        }
        return n;
    };
    // Day sits at 0, month at 3 and year at 6; QDate checks the day against its month, so a day
    // past the month's end is refused.
    const QDate date(number(6, 4), number(3, 2), number(0, 2));
    const QTime time(number(11, 2), number(14, 2));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Taken in the machine's local time zone.
    return QDateTime(date, time, Qt::LocalTime);
}

// One block of the log, read line by line into a run. A line is taken only when formatting its
// reading gives the line back, so every figure is exactly what the line says.
class CBlockReader
{
public:
    explicit CBlockReader(const QDateTime& time)
    {
        // In its offset from UTC, which later conversions then need not look up again.
        m_report.started = m_report.finished = time.toOffsetFromUtc(time.offsetFromUtc());
    }

    // False when the line is not one this block can have next.
    bool Line(const std::string& strLine)
    {
        // After a cancelled download the block takes no more lines. Every line must begin with
        // "[", and the section ends at the first "] ".
        if (m_bEnded || strLine.size() < 3 || strLine[0] != '[')
            return false;
        const size_t nClose = strLine.find("] ");
        if (nClose == std::string::npos)
            return false;
        const std::string strSection = strLine.substr(1, nClose - 1);
        const std::string strRest = strLine.substr(nClose + 2);
        // The section name, matched case-insensitively, picks which of the two row pairs the
        // measurement goes into.
        const bool bBezeq = EqualsNoCase(strSection, "Bezeq");
        const std::string strError = " - Error";
        if (StartsWith(strRest, "Ping to ")) {
            CPingRecord::CEcho echo;
            std::string strServer;
            if (EndsWith(strRest, strError)) {
                // 8 is the length of "Ping to "; the server is what lies between it and " -
                // Error".
                strServer = strRest.substr(8, strRest.size() - 8 - strError.size());
            } else {
                // The last " at " is taken, so a server name that holds " at " still splits before
                // the round trip.
                const size_t nAt = strRest.rfind(" at ");
                if (nAt == std::string::npos || nAt < 8 || !EndsWith(strRest, "ms"))
                    return false;
                // Drops " at " and "ms": for "Ping to host at 21ms" (20 characters, with " at " at
                // 12) the number is the 2 characters from 16, "21".
                const auto optMs =
                    WholeNumber(strRest.substr(nAt + 4, strRest.size() - nAt - 6), 0xFFFFFFFFu);
                if (!optMs)
                    return false;
                strServer = strRest.substr(8, nAt - 8);
                echo.bAnswered = true;
                echo.dwRoundTripMs = static_cast<DWORD>(*optMs);
                echo.dblRoundTripMs = static_cast<double>(*optMs);
            }
            const std::string strBack =
                echo.bAnswered ? FormatPingLine(strSection, strServer, echo.dwRoundTripMs)
                               : FormatPingErrorLine(strSection, strServer);
            // The Format functions end their line with a newline, hence the one added here; a line
            // that does not come back unchanged is refused.
            if (strBack != strLine + "\n")
                return false;
            // The echoes of one ping test share its section and server, so an echo for another
            // section or server while a ping is open is refused.
            if (m_pOpenPing &&
                (m_pOpenPing->strSection != strSection || m_pOpenPing->strServer != strServer))
                return false;
            // The first echo opens the ping measurement; Add refuses it if its row does not come
            // after the block's last row.
            if (!m_pOpenPing && !Open(bBezeq ? ROW_BEZEQ_PING : ROW_ISP_PING, strSection))
                return false;
            m_pOpenPing->strServer = strServer;
            m_pOpenPing->echoes.push_back(echo);
            return true;
        }
        if (StartsWith(strRest, "Average ping to ")) {
            const bool bFailed = EndsWith(strRest, strError);
            const size_t nAt = strRest.rfind(" at ");
            // For a failed average the server runs up to " - Error", otherwise up to the last " at
            // ", whose absence (npos) is refused; 16 is the length of "Average ping to ".
            const size_t nServerEnd = bFailed ? strRest.size() - strError.size() : nAt;
            if (nServerEnd == std::string::npos || nServerEnd < 16)
                return false;
            const std::string strServer = strRest.substr(16, nServerEnd - 16);
            // A ping test whose every request was lost closes without one of its own lines
            // before: it sent nothing (a name that does not resolve, no socket).
            if (!m_pOpenPing && !Open(bBezeq ? ROW_BEZEQ_PING : ROW_ISP_PING, strSection))
                return false;
            CPingRecord& ping = *m_pOpenPing;
            // A ping opened by this very line has no echoes and takes this line's server.
            if (ping.strSection != strSection ||
                (!ping.echoes.empty() && ping.strServer != strServer))
                return false;
            ping.strServer = strServer;
            ping.status = bFailed ? EMeasurementStatus::Error : EMeasurementStatus::Ok;
            const std::string strBack =
                bFailed ? FormatNoAverageLine(strSection, strServer)
                        : FormatAverageLine(strSection, strServer, ping.LogAverageMs());
            if (strBack != strLine + "\n" || (!bFailed && ping.Received() == 0))
                return false;
            // Closes the ping, so a later echo line opens a new measurement.
            m_pOpenPing = nullptr;
            return true;
        }
        // A download line is refused while a ping is open.
        if (StartsWith(strRest, "File \"") && !m_pOpenPing) {
            CDownloadRecord download;
            download.strSection = strSection;
            download.bRan = true;
            // A log line gives no byte counts or times for a download, only its rate or its
            // outcome.
            download.bTotalsKnown = false;
            size_t nFileEnd;
            // 13 is the length of "\" - Cancelled", so nFileEnd lands on the closing quote; the
            // same holds for the 9 characters of "\" - Error" below.
            if (EndsWith(strRest, "\" - Cancelled")) {
                download.status = EMeasurementStatus::Cancelled;
                nFileEnd = strRest.size() - 13;
            } else if (EndsWith(strRest, "\"" + strError)) {
                download.status = EMeasurementStatus::Error;
                nFileEnd = strRest.size() - 1 - strError.size();
            } else {
                // For a finished download the closing quote is the last "\" at ", and the rate
                // follows its 5 characters.
                nFileEnd = strRest.rfind("\" at ");
                if (nFileEnd == std::string::npos || nFileEnd < 6)
                    return false;
                const std::string strRate = strRest.substr(nFileEnd + 5);
                const std::optional<double> optRate = Rate(strRate);
                if (!optRate)
                    return false;
                download.status = EMeasurementStatus::Ok;
                download.dblRate = *optRate;
            }
            // Below 6 the closing quote would fall inside the 6-character "File \"" prefix.
            if (nFileEnd < 6)
                return false;
            download.strFile = strRest.substr(6, nFileEnd - 6);
            if (FormatDownloadLine(download) != strLine + "\n")
                return false;
            CRunMeasurement m;
            m.nRow = bBezeq ? ROW_BEZEQ_DOWNLOAD : ROW_ISP_DOWNLOAD;
            m.bPing = false;
            m.download = download;
            if (!Add(std::move(m)))
                return false;
            // A cancelled download is the block's last measurement: Line refuses whatever follows
            // it.
            m_bEnded = download.status == EMeasurementStatus::Cancelled;
            return true;
        }
        return false;
    }

    // The run, once the block's lines are all read: a ping left without its average line was
    // cancelled.
    CRunReport& End()
    {
        if (m_pOpenPing)
            m_pOpenPing->status = EMeasurementStatus::Cancelled;
        m_pOpenPing = nullptr;
        // The reference stays valid only while the reader lives; ImportLog uses it before
        // resetting the optional that holds the reader.
        return m_report;
    }

private:
    // "512 Bytes/Sec" (the rate times 1024, whole) or "3.14 KB/Sec" (the rate).
    static std::optional<double> Rate(const std::string& strRate)
    {
        // Splits at the first blank. The number may hold only digits and dots, so signs, exponents
        // and "inf" are refused, and so are values from 1e15 up. "512 Bytes/Sec" gives 0.5, "3.14
        // KB/Sec" gives 3.14.
        const size_t nBlank = strRate.find(' ');
        if (nBlank == std::string::npos || nBlank == 0)
            return std::nullopt;
        const std::string strNumber = strRate.substr(0, nBlank);
        const std::string strUnit = strRate.substr(nBlank + 1);
        if (strNumber.find_first_not_of("0123456789.") != std::string::npos)
            return std::nullopt;
        double dbl = 0.0;
        const auto result = std::from_chars(strNumber.data(), strNumber.data() + strNumber.size(),
                                            dbl, std::chars_format::fixed);
        if (result.ec != std::errc() || result.ptr != strNumber.data() + strNumber.size() ||
            !(dbl < 1e15))
            return std::nullopt;
        if (strUnit == "Bytes/Sec")
            return dbl / 1024.0;
        if (strUnit == "KB/Sec")
            return dbl;
        return std::nullopt;
    }

    bool Open(int nRow, const std::string& strSection)
    {
        CRunMeasurement m;
        m.nRow = nRow;
        m.ping.strSection = strSection;
        m.ping.bRan = true;
        if (!Add(std::move(m)))
            return false;
        // m_pOpenPing points into the measurements vector, which a push_back may move. It stays
        // valid because Add is only ever reached while it is null: Open is called only when no
        // ping is open, and a download line is refused while one is.
        m_pOpenPing = &m_report.measurements.back().ping;
        return true;
    }

    // Rows come in the order a run takes them, each once; nothing follows a cancel.
    bool Add(CRunMeasurement m)
    {
        // Row numbers must rise strictly, so a row that is repeated or out of order is refused, as
        // is anything after a cancelled measurement.
        if (!m_report.measurements.empty() &&
            (m.nRow <= m_report.measurements.back().nRow ||
             m_report.measurements.back().Status() == EMeasurementStatus::Cancelled))
            return false;
        m_report.measurements.push_back(std::move(m));
        return true;
    }

    CRunReport m_report;
    CPingRecord* m_pOpenPing = nullptr;
    // Set by a cancelled download; Line then refuses every further line.
    bool m_bEnded = false;
};

// Reads the log a line at a time, each at most IMPORT_LINE_MAX_BYTES (a longer one is a bad line,
// read past in pieces); a line may end in CR LF, as one written on another system does.
class CLineSource
{
public:
    explicit CLineSource(int fd) : m_fd(fd) {}

    // False at the end of the file or on an error (errno set, bError).
    bool Next(std::string& strLine, bool& bTooLong)
    {
        // At the end of the file, a last line without a newline, or a too-long one, is still
        // returned once; the call after that returns false.
        strLine.clear();
        bTooLong = false;
        for (;;) {
            if (m_nPos == m_nEnd && !Fill())
                return !strLine.empty() || bTooLong;
            const char* pStart = m_buffer + m_nPos;
            const char* pNewline =
                static_cast<const char*>(std::memchr(pStart, '\n', m_nEnd - m_nPos));
            const size_t nTake =
                pNewline ? static_cast<size_t>(pNewline - pStart) : m_nEnd - m_nPos;
            // Once the line is too long, the rest of it is read past, up to its newline, without
            // being kept.
            if (!bTooLong) {
                strLine.append(pStart, nTake);
                // Strictly more: a line of exactly IMPORT_LINE_MAX_BYTES is kept.
                if (strLine.size() > IMPORT_LINE_MAX_BYTES) {
                    bTooLong = true;
                    strLine.clear();
                }
            }
            m_nPos += nTake;
            if (pNewline) {
                ++m_nPos;
                // Only a single CR directly before the LF is dropped.
                if (!strLine.empty() && strLine.back() == '\r')
                    strLine.pop_back();
                return true;
            }
        }
    }
    bool Failed() const { return m_bError; }

private:
    bool Fill()
    {
        ssize_t n;
        do
            n = ::read(m_fd, m_buffer, sizeof m_buffer);
        while (n < 0 && errno == EINTR);
        // Each read resets m_bError. Zero bytes means the end of the file, not an error, and both
        // return false.
        m_bError = n < 0;
        m_nPos = 0;
        m_nEnd = n > 0 ? static_cast<size_t>(n) : 0;
        return n > 0;
    }

    int m_fd;
    char m_buffer[1 << 16];
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    bool m_bError = false;
};

} // namespace

bool ImportLog(const std::string& strLogPath, const std::string& strDbPath, CLogImport& result,
               bool& bLogFault, std::string& strError, const std::atomic<bool>* pAbort)
{
    // Cleared first, so a failure leaves no figures from an earlier call.
    result = CLogImport();
    // bLogFault stays true while the log is opened and checked. It is cleared before the history
    // is touched, and set again if reading the log fails later.
    bLogFault = true;
    const auto logFault = [&](const std::string& strWhy) {
        strError = "Cannot import " + strLogPath + ": " + strWhy;
        return false;
    };
    // O_NONBLOCK: a FIFO opens at once and is refused, never waits for a writer.
    int fd;
    do
        fd = ::open(strLogPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return logFault(std::strerror(errno));
    // Closes the descriptor on every return below.
    struct CCloser
    {
        int fd;
        ~CCloser() { ::close(fd); }
    } closer{fd};
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return logFault(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return logFault("it is not a regular file");
    // With the limit at 1 << 30 the shift gives 1, so the message reads "larger than 1 GB".
    if (st.st_size > IMPORT_LOG_MAX_BYTES)
        return logFault("it is larger than " + std::to_string(IMPORT_LOG_MAX_BYTES >> 30) +
                        " GB, the most the program imports");

    bLogFault = false;
    CHistoryStore store(strDbPath, pAbort);
    const auto storeFault = [&] {
        strError = "Cannot import into " + store.Error();
        return false;
    };
    // Every insert below runs inside this write; a return before Commit adds nothing.
    if (!store.BeginWrite())
        return storeFault();

    CLineSource source(fd);
    std::optional<CBlockReader> block;
    bool bBlockBad = false;
    // The digest covers the date line and each later line after a "\n", so blocks that differ only
    // in their date are different.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // How often each block's lines came before: a second identical block is a run of its own.
    std::map<QByteArray, int> seen;
    const auto endBlock = [&]() {
        if (!block)
            return true;
        CRunReport& report = block->End();
        bool bOk = true;
        // A date line alone is no run: the program writes no block for a run without lines.
        if (bBlockBad || !report.measurements.empty())
            ++result.nBlocks;
        if (bBlockBad) {
            ++result.nBadBlocks;
        } else if (!report.measurements.empty()) {
            const QByteArray digest = hash.result();
            // nBefore is 0 for a block's first appearance and 1 for its second. Hashing the digest
            // together with that count gives each copy a distinct key, and importing the same file
            // again gives the same keys, which is how a block already imported is recognised.
            const int nBefore = seen[digest]++;
            QCryptographicHash key(QCryptographicHash::Sha256);
            key.addData(digest);
            key.addData(QByteArray::number(nBefore));
            const QByteArray keyBytes = key.result().left(16);
            // A block of a run the program recorded itself is that run, already there.
            bool bLogged = false;
            bool bInserted = false;
            const std::string strLines = ResultLinesOf(report);
            // A store failure in either call makes bOk false; when the run is already logged,
            // nothing is inserted and nAdded is unchanged.
            bOk = store.HasLoggedRun(strLines, report.finished.toMSecsSinceEpoch(), bLogged) &&
                  (bLogged || store.InsertRun(report, ERunOrigin::Import, std::string(),
                                              keyBytes.toStdString(), bInserted, &strLines));
            result.nAdded += bInserted ? 1 : 0;
        }
        // A bad block is dropped here too, so the next date line can start a new one.
        block.reset();
        return bOk;
    };
    std::string strLine;
    bool bTooLong = false;
    std::int64_t nLine = 0;
    while (source.Next(strLine, bTooLong)) {
        ++nLine;
        // The abort flag is checked every 4096 lines; returning before Commit leaves the history
        // as it was.
        if ((nLine & 0xFFF) == 0 && pAbort && pAbort->load()) {
            strError = "Cannot import " + strLogPath + ": cancelled; nothing was added";
            return false;
        }
        const auto bad = [&] {
            result.badLines.push_back(nLine);
            bBlockBad = true;
        };
        // A too-long line marks the current block bad; outside a block, the flag is cleared again
        // by the next date line.
        if (bTooLong) {
            bad();
            continue;
        }
        // An empty line outside a block ends nothing, because endBlock then returns true at once.
        if (strLine.empty()) {
            if (!endBlock())
                return storeFault();
            continue;
        }
        // Between blocks only a date line is taken; any other line is counted as bad without
        // marking a block.
        if (!block) {
            const std::optional<QDateTime> optTime = DateLine(strLine);
            if (!optTime) {
                result.badLines.push_back(nLine);
                continue;
            }
            block.emplace(*optTime);
            bBlockBad = false;
            hash.reset();
            hash.addData(QByteArrayView(strLine.data(), static_cast<qsizetype>(strLine.size())));
            continue;
        }
        // Lines after a bad one are still hashed, though no longer read, until the block ends.
        hash.addData(QByteArrayView("\n", 1));
        hash.addData(QByteArrayView(strLine.data(), static_cast<qsizetype>(strLine.size())));
        // After a line it cannot read, the block's reading stops there: it is left out whole.
        if (!bBlockBad && !block->Line(strLine))
            bad();
    }
    if (source.Failed()) {
        bLogFault = true;
        return logFault(std::strerror(errno));
    }
    // A last block that no empty line follows is ended here, at the end of the file.
    if (!endBlock() || !store.Commit())
        return storeFault();
    return true;
}
