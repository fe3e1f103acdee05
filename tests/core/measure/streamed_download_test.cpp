// A download measurement over several connections, against the test servers: the parts they
// fetch, a server that will not serve parts, a part that goes wrong, and a cancel wherever the
// connections are.

#include "support/RecordingEvents.h"
#include "support/TransferCoreSupport.h"

#include "core/config/IspConfig.h"
#include "core/measure/DownloadMeasurement.h"
#include "core/measure/StreamedDownload.h"

#include <numeric>
#include <sstream>

namespace {

TEST(SplitIntoParts, CoverTheFileOnceInPartsOfNearlyEqualSize)
{
    const struct
    {
        std::uint64_t nSize;
        int nStreams;
        std::size_t nParts;
    } cases[] = {
        {12, 4, 4}, {10, 4, 4}, {3, 16, 3}, {1, 1, 1}, {0, 4, 0}, {(1ULL << 40) + 3, 16, 16},
    };
    for (const auto& c : cases) {
        const std::vector<CBytePart> parts = SplitIntoParts(c.nSize, c.nStreams);
        ASSERT_EQ(parts.size(), c.nParts) << c.nSize << "/" << c.nStreams;
        std::uint64_t nNext = 0;
        for (const CBytePart& part : parts) {
            EXPECT_EQ(part.nFirst, nNext);
            EXPECT_GE(part.nLast, part.nFirst);
            EXPECT_LE(parts.front().Length() - part.Length(), 1u);
            nNext = part.nLast + 1;
        }
        EXPECT_EQ(nNext, c.nSize);
    }
}

// The bytes each part of a file of nSize over nStreams brings.
std::vector<std::uint64_t> PartLengths(std::uint64_t nSize, int nStreams)
{
    std::vector<std::uint64_t> lengths;
    for (const CBytePart& part : SplitIntoParts(nSize, nStreams))
        lengths.push_back(part.Length());
    return lengths;
}

// A section "Bezeq" of the given lines, measured.
CDownloadRecord Measure(const std::string& strSection, const std::string& strTempFile,
                        CRecordingEvents& events, const std::atomic<bool>& bAbort = g_bNoAbort)
{
    CIspConfig config;
    std::istringstream in("[Bezeq]\n" + strSection);
    config.Parse(in);
    return MeasureDownload(config, "Bezeq", strTempFile, events, bAbort);
}

// Cancels the measurement 300 ms in: it must end cancelled, well within 3 s of the cancel.
void ExpectCancelEndsEveryConnection(const std::string& strSection, const std::string& strTemp)
{
    CRecordingEvents events;
    std::atomic<bool> bAbort{false};
    const CAbortTimer abort(bAbort, 300);
    const CDownloadRecord record = Measure(strSection, strTemp, events, bAbort);
    EXPECT_GE(abort.Elapsed(), 0) << strSection;
    EXPECT_LT(abort.Elapsed(), 3000) << strSection;
    EXPECT_EQ(record.status, EMeasurementStatus::Cancelled) << strSection;
    EXPECT_TRUE(record.streamBytes.empty()) << strSection;
}

class StreamedHttp : public CHttpTransferTest
{
protected:
    CDownloadRecord Run(const std::string& strPath, int nStreams, CRecordingEvents& events)
    {
        return Measure("Download=" + Url(strPath) + "\nStreams=" + std::to_string(nStreams) + "\n",
                       LocalPath(), events);
    }
};

TEST_F(StreamedHttp, PartsCoverTheFileOnce)
{
    const struct
    {
        std::uint64_t nSize;
        int nStreams;
        const char* pszNote;
    } cases[] = {
        {100003, 4, ""},
        {65536, 16, ""},
        {5, 16, "the file has 5 bytes: 5 connections"},
        {1, 2, "the file has 1 bytes: 1 connections"},
    };
    for (const auto& c : cases) {
        CRecordingEvents events;
        const CDownloadRecord record = Run("/size/" + std::to_string(c.nSize), c.nStreams, events);
        ASSERT_EQ(record.status, EMeasurementStatus::Ok) << c.nSize << ": " << record.strError;
        EXPECT_EQ(record.nBytes, c.nSize);
        EXPECT_EQ(record.streamBytes, PartLengths(c.nSize, c.nStreams)) << c.nSize;
        EXPECT_EQ(record.nStreams, static_cast<int>(record.streamBytes.size()));
        EXPECT_EQ(record.strStreamsNote, c.pszNote);
        EXPECT_GT(record.nMicroseconds, 0u);
        // The owner sees one transfer: the whole file's size, and the sum as it grows.
        EXPECT_EQ(events.m_ranges, std::vector<std::uint64_t>{c.nSize});
        ASSERT_FALSE(events.m_positions.empty());
        EXPECT_EQ(events.m_positions.back(), c.nSize);
    }
}

TEST_F(StreamedHttp, ServerServingNoPartsIsMeasuredOverOneConnection)
{
    CRecordingEvents events;
    const CDownloadRecord record = Run("/parts/50000?whole=1", 4, events);
    ASSERT_EQ(record.status, EMeasurementStatus::Ok) << record.strError;
    EXPECT_EQ(record.nBytes, 50000u);
    EXPECT_EQ(record.nStreams, 1);
    EXPECT_EQ(record.streamBytes, std::vector<std::uint64_t>{50000});
    EXPECT_EQ(record.strStreamsNote,
              "the server sent the whole file, not a part of it: one connection");
}

// Any connection that goes wrong fails the measurement, naming what went wrong.
TEST_F(StreamedHttp, PartGoingWrongFailsTheMeasurement)
{
    const struct
    {
        const char* pszPath;
        const char* pszError;
    } cases[] = {
        // The parts after the first are answered from byte 0.
        {"/badrange/40000", "HTTP 206 Partial Content from 127.0.0.1: a part other than bytes "},
        // The third part's connection closes half-way.
        {"/parts/100000?drop=60000", ""},
    };
    for (const auto& c : cases) {
        CRecordingEvents events;
        const CDownloadRecord record = Run(c.pszPath, 4, events);
        EXPECT_EQ(record.status, EMeasurementStatus::Error) << c.pszPath;
        EXPECT_NE(record.strError, "") << c.pszPath;
        if (*c.pszError) {
            EXPECT_NE(record.strError.find(c.pszError), std::string::npos) << record.strError;
        }
        EXPECT_TRUE(record.streamBytes.empty());
    }
}

// The connections after the first get the credentials the user gave the first: one question.
TEST_F(StreamedHttp, LaterConnectionsSendTheCredentialsTheFirstWasGiven)
{
    auto pServer = StartServer("http_server.py", {"--user", "ann", "--password", "pw"});
    CRecordingEvents events;
    events.m_credentialsAnswers = {{true, "ann", "pw"}};
    const CDownloadRecord record = Measure(
        "Download=" + Url("/auth/30000", pServer->Port()) + "\nStreams=3\n", LocalPath(), events);
    ASSERT_EQ(record.status, EMeasurementStatus::Ok) << record.strError;
    EXPECT_EQ(record.streamBytes, PartLengths(30000, 3));
    EXPECT_EQ(events.m_credentialsQuestions.size(), 1u);
}

TEST_F(StreamedHttp, CancelEndsEveryConnectionInEveryPhase)
{
    for (const char* pszPath : {
             "/silent",                   // the first waits for its answer
             "/parts/1000000?late=20000", // the others wait for theirs
             "/parts/1000000?bps=20000",  // all of them move bytes
         })
        ExpectCancelEndsEveryConnection("Download=" + Url(pszPath) + "\nStreams=4\n", LocalPath());
}

TEST_F(StreamedHttp, TimedMeasurementCountsEachConnection)
{
    CRecordingEvents events;
    const CDownloadRecord record = Measure(
        "Download=" + Url("/size/20000") + "\nStreams=2\nDuration=1\n", LocalPath(), events);
    ASSERT_EQ(record.status, EMeasurementStatus::Ok) << record.strError;
    EXPECT_EQ(record.nStreams, 2);
    ASSERT_EQ(record.streamBytes.size(), 2u);
    EXPECT_GT(record.streamBytes[1], 0u);
    EXPECT_EQ(std::accumulate(record.streamBytes.begin(), record.streamBytes.end(), 0ULL),
              record.nBytes);
    EXPECT_GT(record.nBytes, 20000u); // fetched again within the second
}

class StreamedFtp : public CFtpTransferTest
{
protected:
    CDownloadRecord Run(const QStringList& switches, int nStreams, CRecordingEvents& events,
                        const std::atomic<bool>& bAbort = g_bNoAbort)
    {
        m_pServer = Server(switches);
        return Measure(Section(nStreams), LocalPath(), events, bAbort);
    }
    std::string Section(int nStreams) const
    {
        return "Download=ftp://127.0.0.1:" + std::to_string(m_pServer->Port()) +
               "/data.bin\nUsername=" + kUser + "\nPassword=" + kPassword +
               "\nStreams=" + std::to_string(nStreams) + "\n";
    }
    std::unique_ptr<CTestProcess> m_pServer;
};

TEST_F(StreamedFtp, PartsComeOverSessionsOfTheirOwn)
{
    const struct
    {
        QStringList switches;
        int nStreams;
        const char* pszNote;
    } cases[] = {
        {{}, 3, ""},
        {{"--strict-rest"}, 4, ""},
        {{"--no-rest"},
         4,
         "the server does not start a transfer within the file (REST): one connection"},
        {{"--no-list", "--no-size"}, 4, "the server lists no size for the file: one connection"},
    };
    for (const auto& c : cases) {
        CRecordingEvents events;
        const CDownloadRecord record = Run(c.switches, c.nStreams, events);
        const std::string strCase = c.switches.join(' ').toStdString();
        ASSERT_EQ(record.status, EMeasurementStatus::Ok) << strCase << ": " << record.strError;
        EXPECT_EQ(record.nBytes, 70000u) << strCase;
        EXPECT_EQ(record.strStreamsNote, c.pszNote) << strCase;
        EXPECT_EQ(record.streamBytes,
                  *c.pszNote ? std::vector<std::uint64_t>{70000} : PartLengths(70000, c.nStreams))
            << strCase;
    }
}

TEST_F(StreamedFtp, SessionFailingOrCancelledEndsTheMeasurement)
{
    // The server sends 64 KiB at a time: parts of 333,334 bytes, each cut after some 128 KiB.
    WriteFile(RemotePath("data.bin"), Pattern(0, 1000000));
    CRecordingEvents events;
    const CDownloadRecord record = Run({"--drop-after", "100000"}, 3, events);
    EXPECT_EQ(record.status, EMeasurementStatus::Error);
    EXPECT_TRUE(record.streamBytes.empty());

    m_pServer = Server({"--throttle", "20000"});
    ExpectCancelEndsEveryConnection(Section(3), LocalPath());
}

} // namespace
