/*
 * Keeps runs in an SQLite file. A writer opens it in WAL mode, takes the write lock with BEGIN
 * IMMEDIATE, brings the schema up to SCHEMA_VERSION one version at a time and prepares its insert
 * statements; InsertRun, and HasLoggedRun, can then be called any number of times before Commit. A
 * reader opens read-only inside one transaction, and Read walks the joined runs, measurements and
 * echoes row by row, builds each run and checks every value through CRowReader before handing it
 * on. The destructor finalizes the statements and rolls back a write that was not committed.
 */
#include "core/history/HistoryStore.h"

#include "core/measure/DownloadMeasurement.h"
#include "core/measure/PingMeasurement.h"
#include "core/run/RunReport.h"

#include <QCryptographicHash>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

// Version 1. Times are Unix milliseconds (UTC) with the local offset from UTC in minutes at
// that moment; texts are as the program writes them (control characters escaped, bytes that
// are no UTF-8 as U+FFFD); figures as in --run's JSON, NULL where it has null.
const char SCHEMA_1[] = R"(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  started_ms INTEGER NOT NULL,
  started_offset_min INTEGER NOT NULL,
  finished_ms INTEGER NOT NULL,
  finished_offset_min INTEGER NOT NULL,
  origin TEXT NOT NULL,
  version TEXT,
  lines_key INTEGER NOT NULL,
  import_key BLOB UNIQUE
);
CREATE INDEX runs_by_start ON runs (started_ms);
CREATE INDEX runs_by_lines ON runs (lines_key);
CREATE TABLE measurements (
  run_id INTEGER NOT NULL REFERENCES runs (id),
  seq INTEGER NOT NULL,
  row TEXT NOT NULL,
  section TEXT NOT NULL,
  kind TEXT NOT NULL,
  status TEXT NOT NULL,
  error TEXT,
  ran INTEGER NOT NULL,
  server TEXT,
  sent INTEGER,
  received INTEGER,
  loss_percent REAL,
  rtt_min_ms REAL,
  rtt_avg_ms REAL,
  rtt_max_ms REAL,
  jitter_ms REAL,
  url TEXT,
  bytes INTEGER,
  seconds REAL,
  average_bytes_per_second REAL,
  average_mbit_per_second REAL,
  last_interval_kb_per_sec REAL,
  PRIMARY KEY (run_id, seq)
) WITHOUT ROWID;
CREATE TABLE echoes (
  run_id INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  n INTEGER NOT NULL,
  rtt_ms REAL,
  rtt_whole_ms INTEGER,
  PRIMARY KEY (run_id, seq, n),
  FOREIGN KEY (run_id, seq) REFERENCES measurements (run_id, seq)
) WITHOUT ROWID;
)";

// The lists of a measurement's JSON, which have tables of their own: the round trips are the
// echoes, the streams' bytes the stream_bytes.
const char STREAM_BYTES_FIELD[] = "stream_bytes";

// The columns of a measurement's row after its place and whether it ran: every other field of
// its JSON, under the same names.
const std::vector<const char*>& MeasurementColumns()
{
    // Built once, in the order MeasurementFieldNames gives: InsertMeasurementSql and InsertRun
    // both rely on this one order for their parameter positions.
    static const std::vector<const char*> columns = [] {
        std::vector<const char*> names;
        for (const char* pszField : MeasurementFieldNames())
            if (std::strcmp(pszField, STREAM_BYTES_FIELD) != 0)
                names.push_back(pszField);
        return names;
    }();
    return columns;
}

std::string InsertMeasurementSql()
{
    // Three fixed parameters come first, so the i-th entry of MeasurementColumns is parameter i +
    // 4 (the first field is ?4), which InsertRun binds.
    std::string strColumns = "run_id, seq, ran";
    std::string strValues = "?, ?, ?";
    for (const char* pszField : MeasurementColumns()) {
        strColumns += std::string(", ") + pszField;
        strValues += ", ?";
    }
    return "INSERT INTO measurements (" + strColumns + ") VALUES (" + strValues + ")";
}

// Version 2 columns; rows written before get NULL in each.
const char SCHEMA_2_ADDED[] = R"(
ALTER TABLE measurements ADD COLUMN address TEXT;
ALTER TABLE measurements ADD COLUMN loaded_rtt_ms REAL;
ALTER TABLE measurements ADD COLUMN loaded_rtt_p90_ms REAL;
ALTER TABLE measurements ADD COLUMN loaded_rtt_samples INTEGER;
ALTER TABLE measurements ADD COLUMN loaded_loss_percent REAL;
ALTER TABLE measurements ADD COLUMN rtt_increase_ms REAL;
)";

// Version 3: the connections a download's body came over, why fewer than asked for, and the
// bytes each brought. The downloads before it came over one.
const char SCHEMA_3_ADDED[] = R"(
ALTER TABLE measurements ADD COLUMN streams INTEGER;
ALTER TABLE measurements ADD COLUMN streams_note TEXT;
CREATE TABLE stream_bytes (
  run_id INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  stream INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  PRIMARY KEY (run_id, seq, stream),
  FOREIGN KEY (run_id, seq) REFERENCES measurements (run_id, seq)
) WITHOUT ROWID;
UPDATE measurements SET streams = 1 WHERE kind = 'download' AND ran = 1;
INSERT INTO stream_bytes (run_id, seq, stream, bytes)
  SELECT run_id, seq, 0, bytes FROM measurements WHERE kind = 'download' AND bytes IS NOT NULL;
)";

// The runs with their measurements and echoes. A file of an earlier version, not yet brought up
// to date by a run, reads as the migration would make it.
std::string SelectRunsSql(int nVersion)
{
    // An older file is read without migrating it: version 2's columns read as NULL, and before
    // version 3 a download that ran reads as one stream, as the migration would set it. Columns 22
    // to 25 stay in the same places for every version, so Read indexes them alike.
    const bool b2 = nVersion >= 2;
    const bool b3 = nVersion >= 3;
    // The ORDER BY keeps each run's rows together and in order, which Read's grouping by id needs.
    // The row-value test (started_ms, id) >= (?3, ?4) starts the listing at the first of the last
    // N; with both at the minimum it takes every run.
    return std::string(
               "SELECT r.id, r.started_ms, r.started_offset_min, r.finished_ms, "
               "r.finished_offset_min, r.origin, r.version, m.seq, m.row, m.section, m.kind, "
               "m.status, m.error, m.ran, m.server, m.url, m.bytes, m.seconds, "
               "m.last_interval_kb_per_sec, e.n, e.rtt_ms, e.rtt_whole_ms, ") +
           (b2 ? "m.address, m.loaded_rtt_samples, " : "NULL, NULL, ") +
           (b3 ? "m.streams, m.streams_note "
               : "CASE WHEN m.kind = 'download' AND m.ran = 1 THEN 1 END, NULL ") +
           "FROM runs r LEFT JOIN measurements m ON m.run_id = r.id "
           "LEFT JOIN echoes e ON e.run_id = m.run_id AND e.seq = m.seq "
           "WHERE r.started_ms BETWEEN ?1 AND ?2 AND (r.started_ms, r.id) >= (?3, ?4) "
           "ORDER BY r.started_ms, r.id, m.seq, e.n";
}
// One row per stream of a measurement, in stream order, which ReadStreamBytes expects.
const char SELECT_STREAM_BYTES[] =
    "SELECT stream, bytes FROM stream_bytes WHERE run_id = ?1 AND seq = ?2 ORDER BY stream";
// The N-th newest run: OFFSET N - 1 in descending order. For runs started at 10, 20, 30 and 40 and
// N = 3 the offset is 2, giving 20, and the listing then takes 20, 30 and 40. Equal starts are
// ordered by id.
const char SELECT_LAST[] = "SELECT started_ms, id FROM runs WHERE started_ms BETWEEN ?1 AND ?2 "
                           "ORDER BY started_ms DESC, id DESC LIMIT 1 OFFSET ?3";

// Beyond these a value read back is impossible: the year 9999, UTC's widest offsets, a day of
// round trip, the longest text the program writes many times over.
constexpr std::int64_t TIME_MAX_MS = 253402300799999;
// 18 hours either side of UTC, in minutes.
constexpr int OFFSET_MAX_MIN = 18 * 60;
// One day in milliseconds.
constexpr double RTT_MAX_MS = 86400e3;
// Four echo requests a second for the longest timed download, and more.
constexpr std::int64_t LOADED_ECHOES_MAX = 1000000;
// 1 MiB; a longer text makes its run bad.
constexpr int TEXT_MAX = 1 << 20;

// As --run's JSON spells them.
const char* const STATUS_NAMES[] = {"ok", "error", "cancelled", "skipped"};
// Matches STATUS_NAMES index by index, so the index OneOf returns picks the status.
const EMeasurementStatus STATUSES[] = {EMeasurementStatus::Ok, EMeasurementStatus::Error,
                                       EMeasurementStatus::Cancelled, EMeasurementStatus::Skipped};

void Finalize(sqlite3_stmt*& pStatement)
{
    // sqlite3_finalize accepts NULL; clearing the pointer lets the destructor finalize the same
    // member again without harm.
    sqlite3_finalize(pStatement);
    pStatement = nullptr;
}

void BindText(sqlite3_stmt* pStatement, int nIndex, const std::string& str)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may go away once bound.
    // The explicit length keeps any embedded NUL.
    sqlite3_bind_text(pStatement, nIndex, str.data(), static_cast<int>(str.size()),
                      SQLITE_TRANSIENT);
}

void BindField(sqlite3_stmt* pStatement, int nIndex, const CFieldValue& value)
{
    switch (value.kind) {
    case CFieldValue::EKind::Text:
        BindText(pStatement, nIndex, value.str);
        break;
    case CFieldValue::EKind::Whole:
        sqlite3_bind_int64(pStatement, nIndex, value.n);
        break;
    case CFieldValue::EKind::Number:
        sqlite3_bind_double(pStatement, nIndex, value.dbl);
        break;
    // Null, and any kind not listed, is stored as NULL.
    default:
        sqlite3_bind_null(pStatement, nIndex);
        break;
    }
}

std::int64_t Ms(const QDateTime& time)
{
    return time.toMSecsSinceEpoch();
}

int OffsetMinutes(const QDateTime& time)
{
    // offsetFromUtc is in seconds: 19800 s gives 330 minutes; rounding absorbs any offset with odd
    // seconds.
    return static_cast<int>(std::lround(time.offsetFromUtc() / 60.0));
}

// A column read back, checked: the reader counts a run with any impossible value and skips it.
class CRowReader
{
public:
    // The getters return a neutral value for a column of the wrong type or out of range and set a
    // flag instead of stopping. The flag stays set until Reset, so the caller reads a whole run
    // and judges it once.
    explicit CRowReader(sqlite3_stmt* pStatement) : m_pStatement(pStatement) {}

    bool IsNull(int nColumn) const
    {
        return sqlite3_column_type(m_pStatement, nColumn) == SQLITE_NULL;
    }
    std::int64_t Integer(int nColumn, std::int64_t nMin, std::int64_t nMax)
    {
        // The type is checked first, so a text such as "5" in an integer column is bad rather than
        // converted.
        if (sqlite3_column_type(m_pStatement, nColumn) != SQLITE_INTEGER)
            return Bad(0);
        const std::int64_t n = sqlite3_column_int64(m_pStatement, nColumn);
        return n < nMin || n > nMax ? Bad(0) : n;
    }
    double Real(int nColumn, double dblMax)
    {
        const int nType = sqlite3_column_type(m_pStatement, nColumn);
        // An integer is accepted as a real value. NaN, infinities and negative values are bad.
        if (nType != SQLITE_FLOAT && nType != SQLITE_INTEGER)
            return Bad(0.0);
        const double dbl = sqlite3_column_double(m_pStatement, nColumn);
        return std::isfinite(dbl) && dbl >= 0.0 && dbl <= dblMax ? dbl : Bad(0.0);
    }
    std::string Text(int nColumn)
    {
        if (sqlite3_column_type(m_pStatement, nColumn) != SQLITE_TEXT)
            return Bad(std::string());
        // The size is checked before anything is copied. A null text pointer reads as empty.
        const int nBytes = sqlite3_column_bytes(m_pStatement, nColumn);
        if (nBytes > TEXT_MAX)
            return Bad(std::string());
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_pStatement, nColumn));
        return p ? std::string(p, static_cast<size_t>(nBytes)) : std::string();
    }
    // NULL reads as empty; any other type that is not text is still bad.
    std::string TextOrEmpty(int nColumn) { return IsNull(nColumn) ? std::string() : Text(nColumn); }
    // The index of the column's text in names, or -1 (and the run is bad).
    template <size_t N> int OneOf(int nColumn, const char* const (&names)[N])
    {
        // An exact, case-sensitive match.
        const std::string str = Text(nColumn);
        for (size_t i = 0; i < N; ++i)
            if (str == names[i])
                return static_cast<int>(i);
        return Bad(-1);
    }
    template <typename T> T Bad(T value)
    {
        // Returns its argument, so a getter can set the flag and yield its fallback in one
        // expression.
        m_bBad = true;
        return value;
    }
    bool IsBad() const { return m_bBad; }
    void Reset() { m_bBad = false; }

private:
    sqlite3_stmt* m_pStatement;
    bool m_bBad = false;
};

// A download's streams' bytes, read back: none but where its bytes are given, and there one for
// each of its streams in order, summing to its bytes. False when they are not.
bool ReadStreamBytes(sqlite3_stmt* pStatement, std::int64_t nRunId, std::int64_t nSeq,
                     CDownloadRecord& d)
{
    // The one statement is reused for every download of the listing; it is reset before returning
    // and rebound here each time.
    sqlite3_bind_int64(pStatement, 1, nRunId);
    sqlite3_bind_int64(pStatement, 2, nSeq);
    CRowReader row(pStatement);
    std::vector<std::uint64_t> streamBytes;
    std::uint64_t nSum = 0;
    int nStep;
    // Reading stops after the first bad row.
    while ((nStep = sqlite3_step(pStatement)) == SQLITE_ROW && !row.IsBad()) {
        const auto nStream = row.Integer(0, 0, STREAMS_MAX - 1);
        const auto nBytes =
            static_cast<std::uint64_t>(row.Integer(1, 0, std::numeric_limits<std::int64_t>::max()));
        // Streams must come 0, 1, 2 with no gap, and each must fit in what is left of d.nBytes:
        // with 100 bytes, streams of 60 and then 50 fail at the second, since 50 > 40. While rows
        // are good nSum never exceeds nBytes, so the subtraction cannot wrap.
        if (nStream != static_cast<std::int64_t>(streamBytes.size()) || nBytes > d.nBytes - nSum)
            row.Bad(0);
        nSum += nBytes;
        streamBytes.push_back(nBytes);
    }
    sqlite3_reset(pStatement);
    // With no rows the result depends only on the step ending normally: an SQLite error gives
    // false.
    if (streamBytes.empty())
        return nStep == SQLITE_DONE;
    // Rows are taken only for an Ok download whose totals are known, one per stream, summing
    // exactly to its bytes.
    if (row.IsBad() || d.status != EMeasurementStatus::Ok || !d.bTotalsKnown ||
        static_cast<int>(streamBytes.size()) != d.nStreams || nSum != d.nBytes)
        return false;
    d.streamBytes = std::move(streamBytes);
    return true;
}

const char* const ORIGIN_NAMES[] = {"window", "command line", "import"};
const char* const KIND_NAMES[] = {"ping", "download"};
const char* const ROW_NAMES[] = {"bezeq-ping", "bezeq-download", "isp-ping", "isp-download"};

} // namespace

const char* OriginName(ERunOrigin origin)
{
    // Indexed by the enumerator: Window, CommandLine, Import match ORIGIN_NAMES in order.
    return ORIGIN_NAMES[static_cast<int>(origin)];
}

CHistoryStore::CHistoryStore(std::string strPath, const std::atomic<bool>* pAbort)
    : m_strPath(std::move(strPath)), m_pAbort(pAbort)
{
}

CHistoryStore::~CHistoryStore()
{
    Finalize(m_pInsertRun);
    Finalize(m_pInsertMeasurement);
    Finalize(m_pInsertEcho);
    Finalize(m_pInsertStreamBytes);
    Finalize(m_pFindBlock);
    // A write that was begun but not committed is undone, leaving the file as it was.
    // sqlite3_close accepts a NULL connection.
    if (m_bInTransaction)
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(m_pDb);
}

bool CHistoryStore::Fail(const std::string& strWhat)
{
    m_strError = m_strPath + ": " + strWhat;
    return false;
}

bool CHistoryStore::FailDb(const char* pszWhat)
{
    // A connection that is NULL after opening means SQLite could not allocate it.
    std::string strWhy = m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory";
    // A busy failure after a cancel is reported as the cancel, not as the lock.
    if (m_pAbort && m_pAbort->load() && m_pDb && sqlite3_errcode(m_pDb) == SQLITE_BUSY)
        strWhy = "cancelled while waiting for another run to finish writing";
    return Fail(pszWhat ? std::string(pszWhat) + ": " + strWhy : strWhy);
}

int CHistoryStore::OnBusy(void* pContext, int nCount)
{
    // Another run holds the write lock for the few milliseconds of its transaction: wait for it,
    // in short naps that see a cancel, up to BUSY_WAIT_MS in all.
    auto* pStore = static_cast<CHistoryStore*>(pContext);
    // The wait starts when SQLite calls with nCount 0; the start is per thread, as a connection
    // here is used by one thread.
    static thread_local std::chrono::steady_clock::time_point start;
    const auto now = std::chrono::steady_clock::now();
    if (nCount == 0)
        start = now;
    // Returning 0 makes the waiting call fail with SQLITE_BUSY, which FailDb reports.
    if ((pStore->m_pAbort && pStore->m_pAbort->load()) ||
        now - start >= std::chrono::milliseconds(BUSY_WAIT_MS))
        return 0;
    // 1 ms naps for the first ten tries, then 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(nCount < 10 ? 1 : 10));
    return 1;
}

bool CHistoryStore::Open(int nFlags)
{
    // Only a regular file is taken: a link could lead the history elsewhere, a FIFO would hold
    // the run.
    struct stat st = {};
    // A path that does not exist passes; the open below may then create it.
    if (::lstat(m_strPath.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return Fail("it is a symbolic link");
        if (!S_ISREG(st.st_mode))
            return Fail("it is not a regular file");
    }
    // NOMUTEX: a connection is used by the one thread that made it.
    if (sqlite3_open_v2(m_strPath.c_str(), &m_pDb,
                        nFlags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return FailDb(nullptr);
    // Basic result codes only, so comparisons such as SQLITE_BUSY in FailDb match without masking.
    sqlite3_extended_result_codes(m_pDb, 0);
    // The store is the handler's context, so it must outlive the connection; the destructor closes
    // the connection.
    sqlite3_busy_handler(m_pDb, &CHistoryStore::OnBusy, this);
    return true;
}

bool CHistoryStore::Exec(const char* pszSql)
{
    // FailDb returns false, so the whole expression is false on any error, with the message
    // recorded.
    return sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr) == SQLITE_OK || FailDb(nullptr);
}

bool CHistoryStore::Prepare(const char* pszSql, sqlite3_stmt*& pStatement)
{
    // PERSISTENT: these statements are kept and stepped many times.
    return sqlite3_prepare_v3(m_pDb, pszSql, -1, SQLITE_PREPARE_PERSISTENT, &pStatement, nullptr) ==
               SQLITE_OK ||
           FailDb(nullptr);
}

int CHistoryStore::UserVersion()
{
    sqlite3_stmt* pStatement = nullptr;
    if (!Prepare("PRAGMA user_version", pStatement))
        return -1;
    // On a failed step the comma expression records the error and yields -1.
    const int nVersion = sqlite3_step(pStatement) == SQLITE_ROW ? sqlite3_column_int(pStatement, 0)
                                                                : (FailDb(nullptr), -1);
    Finalize(pStatement);
    return nVersion;
}

bool CHistoryStore::Migrate(int nVersion)
{
    if (nVersion == 0) {
        // A database of something else is not made ours.
        sqlite3_stmt* pStatement = nullptr;
        // Version 0 is either a new empty file or another program's database; the count of schema
        // objects tells them apart.
        if (!Prepare("SELECT count(*) FROM sqlite_schema", pStatement))
            return false;
        const int nStep = sqlite3_step(pStatement);
        const int nObjects = nStep == SQLITE_ROW ? sqlite3_column_int(pStatement, 0) : -1;
        Finalize(pStatement);
        if (nObjects < 0)
            return FailDb(nullptr);
        if (nObjects > 0)
            return Fail("it is a database of another program (it has tables but no history "
                        "version); it is left as it is");
        // Each step runs inside BeginWrite's transaction, so a failure partway rolls back both
        // schema and version.
        if (!Exec(SCHEMA_1) || !Exec("PRAGMA user_version = 1"))
            return false;
        nVersion = 1;
    }
    // Later versions: one step per version, each in this transaction.
    if (nVersion == 1) {
        // The address reached, and the latency under a download's load.
        if (!Exec(SCHEMA_2_ADDED) || !Exec("PRAGMA user_version = 2"))
            return false;
        nVersion = 2;
    }
    if (nVersion == 2) {
        // A download's streams.
        if (!Exec(SCHEMA_3_ADDED) || !Exec("PRAGMA user_version = 3"))
            return false;
        nVersion = 3;
    }
    return true;
}

bool CHistoryStore::BeginWrite()
{
    if (!Open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        return false;
    // WAL: readers never wait for a writer, and a writer's commit is one append, synced at the
    // checkpoint when the file is closed (a power cut may lose the last run, never the file).
    // The WAL file stays, emptied, for the next run rather than being made and synced into the
    // folder anew.
    int nPersist = 1;
    // Set before WAL mode is turned on. With journal_size_limit 0, the kept WAL file is truncated
    // to nothing rather than deleted after a checkpoint.
    sqlite3_file_control(m_pDb, "main", SQLITE_FCNTL_PERSIST_WAL, &nPersist);
    if (!Exec("PRAGMA journal_size_limit = 0"))
        return false;
    // BEGIN IMMEDIATE takes the write lock at once, so a wait for another writer happens here,
    // under OnBusy, rather than at the first insert. The version is read inside it, so no other
    // writer can migrate in between.
    if (!Exec("PRAGMA journal_mode = WAL") || !Exec("PRAGMA synchronous = NORMAL") ||
        !Exec("BEGIN IMMEDIATE"))
        return false;
    // Set before the steps that can fail, so the destructor rolls back whatever follows.
    m_bInTransaction = true;
    const int nVersion = UserVersion();
    if (nVersion < 0)
        return false;
    // A newer schema is never written to; the file stays readable.
    if (nVersion > SCHEMA_VERSION)
        return Fail("it was written by a newer version of the program (history version " +
                    std::to_string(nVersion) + ", this one knows " +
                    std::to_string(SCHEMA_VERSION) + "), so it is only read");
    if (nVersion < SCHEMA_VERSION && !Migrate(nVersion))
        return false;
    // Prepared after any migration, so the statements see the current columns.
    return Prepare("INSERT OR IGNORE INTO runs (started_ms, started_offset_min, finished_ms, "
                   "finished_offset_min, origin, version, import_key, lines_key) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                   m_pInsertRun) &&
           Prepare("SELECT 1 FROM runs WHERE lines_key = ?1 AND finished_ms BETWEEN ?2 AND ?3 "
                   "AND origin != 'import' LIMIT 1",
                   m_pFindBlock) &&
           Prepare(InsertMeasurementSql().c_str(), m_pInsertMeasurement) &&
           Prepare("INSERT INTO echoes (run_id, seq, n, rtt_ms, rtt_whole_ms) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                   m_pInsertEcho) &&
           Prepare("INSERT INTO stream_bytes (run_id, seq, stream, bytes) VALUES (?1, ?2, ?3, ?4)",
                   m_pInsertStreamBytes);
}

bool CHistoryStore::InsertRun(const CRunReport& report, ERunOrigin origin,
                              const std::string& strVersion, const std::string& strImportKey,
                              bool& bInserted, const std::string* pstrLines)
{
    bInserted = false;
    // Every step resets the statement and clears its bindings, so a parameter not bound on the
    // next use is NULL: the version, the import key, an unanswered echo's times.
    const auto step = [this](sqlite3_stmt* pStatement) {
        const int nResult = sqlite3_step(pStatement);
        sqlite3_reset(pStatement);
        sqlite3_clear_bindings(pStatement);
        return nResult == SQLITE_DONE || FailDb(nullptr);
    };
    sqlite3_stmt* p = m_pInsertRun;
    sqlite3_bind_int64(p, 1, Ms(report.started));
    sqlite3_bind_int(p, 2, OffsetMinutes(report.started));
    sqlite3_bind_int64(p, 3, Ms(report.finished));
    sqlite3_bind_int(p, 4, OffsetMinutes(report.finished));
    sqlite3_bind_text(p, 5, OriginName(origin), -1, SQLITE_STATIC);
    // An empty version is stored as NULL, as for an imported run.
    if (!strVersion.empty())
        BindText(p, 6, strVersion);
    if (!strImportKey.empty())
        sqlite3_bind_blob(p, 7, strImportKey.data(), static_cast<int>(strImportKey.size()),
                          SQLITE_TRANSIENT);
    // The import passes the lines it read; otherwise they are made from the report, as the log
    // would have them.
    sqlite3_bind_int64(p, 8, LinesKey(pstrLines ? *pstrLines : ResultLinesOf(report)));
    if (!step(p))
        return false;
    // INSERT OR IGNORE changed nothing only when import_key matched an existing run: success with
    // bInserted false.
    if (sqlite3_changes(m_pDb) == 0)
        return true; // imported before
    const sqlite3_int64 nRunId = sqlite3_last_insert_rowid(m_pDb);
    int nSeq = 0;
    for (const CRunMeasurement& m : report.measurements) {
        p = m_pInsertMeasurement;
        sqlite3_bind_int64(p, 1, nRunId);
        sqlite3_bind_int(p, 2, nSeq);
        // ran is bound from whichever record the measurement uses.
        sqlite3_bind_int(p, 3, (m.bPing ? m.ping.bRan : m.download.bRan) ? 1 : 0);
        // Each field in its column, by name; the lists have tables of their own.
        const std::vector<const char*>& names = MeasurementColumns();
        bool bStreamBytes = false;
        // Each field goes to the column of the same name; a field with no column, such as
        // stream_bytes, only sets bStreamBytes.
        ForEachMeasurementField(m, [&](const char* pszName, const CFieldValue& value) {
            if (std::strcmp(pszName, STREAM_BYTES_FIELD) == 0)
                bStreamBytes = value.kind != CFieldValue::EKind::Null;
            for (size_t i = 0; i < names.size(); ++i)
                if (std::strcmp(names[i], pszName) == 0)
                    BindField(p, static_cast<int>(i) + 4, value);
        });
        if (!step(p))
            return false;
        // Each stream's bytes, where the JSON gives them.
        for (size_t nStream = 0; bStreamBytes && nStream < m.download.streamBytes.size();
             ++nStream) {
            p = m_pInsertStreamBytes;
            sqlite3_bind_int64(p, 1, nRunId);
            sqlite3_bind_int(p, 2, nSeq);
            sqlite3_bind_int(p, 3, static_cast<int>(nStream));
            sqlite3_bind_int64(p, 4, static_cast<sqlite3_int64>(m.download.streamBytes[nStream]));
            if (!step(p))
                return false;
        }
        if (m.bPing) {
            int nEcho = 0;
            for (const CPingRecord::CEcho& echo : m.ping.echoes) {
                p = m_pInsertEcho;
                sqlite3_bind_int64(p, 1, nRunId);
                sqlite3_bind_int(p, 2, nSeq);
                sqlite3_bind_int(p, 3, nEcho++);
                // An unanswered echo keeps both round-trip columns NULL.
                if (echo.bAnswered) {
                    sqlite3_bind_double(p, 4, echo.dblRoundTripMs);
                    sqlite3_bind_int64(p, 5, echo.dwRoundTripMs);
                }
                if (!step(p))
                    return false;
            }
        } else if (m.download.bLoadedPing) {
            // The echo requests sent while the bytes flowed: the answered ones, then as many
            // unanswered ones as were lost.
            const CDownloadRecord& d = m.download;
            // With 5 sent and 3 round trips, echoes 0 to 2 get their times (whole milliseconds
            // rounded) and 3 and 4 stay NULL as lost.
            for (int nEcho = 0; nEcho < d.nLoadedSent; ++nEcho) {
                p = m_pInsertEcho;
                sqlite3_bind_int64(p, 1, nRunId);
                sqlite3_bind_int(p, 2, nSeq);
                sqlite3_bind_int(p, 3, nEcho);
                if (static_cast<size_t>(nEcho) < d.loadedRoundTrips.size()) {
                    const double dblMs = d.loadedRoundTrips[static_cast<size_t>(nEcho)];
                    sqlite3_bind_double(p, 4, dblMs);
                    sqlite3_bind_int64(p, 5, std::llround(dblMs));
                }
                if (!step(p))
                    return false;
            }
        }
        // seq counts every measurement from 0 with no gap, which Read checks.
        ++nSeq;
    }
    bInserted = true;
    return true;
}

std::int64_t CHistoryStore::LinesKey(const std::string& strLines)
{
    // The first eight bytes of the SHA-256 digest, copied into a 64-bit integer in the machine's
    // byte order.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(strLines.data(), static_cast<qsizetype>(strLines.size())),
        QCryptographicHash::Sha256);
    std::int64_t nKey = 0;
    std::memcpy(&nKey, digest.constData(), sizeof nKey);
    return nKey;
}

bool CHistoryStore::HasLoggedRun(const std::string& strLines, std::int64_t nDateLineMs,
                                 bool& bFound)
{
    // The log's date line is the minute the block was written, a moment after the run ended.
    sqlite3_stmt* p = m_pFindBlock;
    sqlite3_bind_int64(p, 1, LinesKey(strLines));
    // The date line is to the minute and is written after the run ends: a line of 12:05 matches
    // runs finished from 12:04:00.000 to 12:06:59.999.
    sqlite3_bind_int64(p, 2, nDateLineMs - 60000);
    sqlite3_bind_int64(p, 3, nDateLineMs + 119999);
    const int nResult = sqlite3_step(p);
    sqlite3_reset(p);
    bFound = nResult == SQLITE_ROW;
    // A row found and no row both succeed; only an SQLite error fails.
    return nResult == SQLITE_ROW || nResult == SQLITE_DONE || FailDb(nullptr);
}

bool CHistoryStore::Commit()
{
    if (!Exec("COMMIT"))
        return false;
    // Cleared only once COMMIT succeeded, so a failed commit is still rolled back by the
    // destructor.
    m_bInTransaction = false;
    return true;
}

bool CHistoryStore::OpenRead(bool& bExists)
{
    struct stat st = {};
    // Any lstat failure other than ENOENT counts as existing, so a permission error reaches the
    // open and its message rather than an empty listing.
    bExists = ::lstat(m_strPath.c_str(), &st) == 0 || errno != ENOENT;
    if (!bExists)
        return true;
    // One snapshot for the whole listing, however many runs land meanwhile.
    return Open(SQLITE_OPEN_READONLY) && Exec("BEGIN");
}

bool CHistoryStore::Read(const CHistoryFilter& filter,
                         const std::function<bool(const CHistoryRun&)>& onRun,
                         std::int64_t& nSkipped)
{
    nSkipped = 0;
    const int nVersion = UserVersion();
    if (nVersion < 0)
        return false;
    // A file with no history version holds no runs.
    if (nVersion == 0)
        return true; // made, but no run was ever written
    // A missing bound becomes the end of the 64-bit range, so the BETWEEN takes every start.
    const std::int64_t nSince =
        filter.optSinceMs.value_or(std::numeric_limits<std::int64_t>::min());
    const std::int64_t nUntil =
        filter.optUntilMs.value_or(std::numeric_limits<std::int64_t>::max());
    std::int64_t nFromMs = std::numeric_limits<std::int64_t>::min();
    std::int64_t nFromId = std::numeric_limits<std::int64_t>::min();
    sqlite3_stmt* pStatement = nullptr;
    // When fewer runs than N match, SELECT_LAST returns no row, the start stays at the minimum and
    // every run is read. N of 0 or less reads none.
    if (filter.optLast) {
        // Where the last N begin.
        if (*filter.optLast <= 0)
            return true;
        if (!Prepare(SELECT_LAST, pStatement))
            return false;
        sqlite3_bind_int64(pStatement, 1, nSince);
        sqlite3_bind_int64(pStatement, 2, nUntil);
        sqlite3_bind_int64(pStatement, 3, *filter.optLast - 1);
        const int nStep = sqlite3_step(pStatement);
        if (nStep == SQLITE_ROW) {
            nFromMs = sqlite3_column_int64(pStatement, 0);
            nFromId = sqlite3_column_int64(pStatement, 1);
        }
        Finalize(pStatement);
        if (nStep != SQLITE_ROW && nStep != SQLITE_DONE)
            return FailDb(nullptr);
    }
    if (!Prepare(SelectRunsSql(nVersion).c_str(), pStatement))
        return false;
    sqlite3_stmt* pStreamBytes = nullptr;
    // Before version 3 there is no stream table; the one-stream fallback further down stands in.
    if (nVersion >= 3 && !Prepare(SELECT_STREAM_BYTES, pStreamBytes)) {
        Finalize(pStatement);
        return false;
    }
    sqlite3_bind_int64(pStatement, 1, nSince);
    sqlite3_bind_int64(pStatement, 2, nUntil);
    sqlite3_bind_int64(pStatement, 3, nFromMs);
    sqlite3_bind_int64(pStatement, 4, nFromId);

    CRowReader row(pStatement);
    CHistoryRun run;
    std::int64_t nRunId = 0;
    bool bHaveRun = false;
    bool bGoOn = true;
    // A finished run goes to onRun, or is counted skipped if any of its values was bad; the flag
    // is then cleared for the next run.
    const auto flush = [&] {
        if (!bHaveRun)
            return;
        if (row.IsBad())
            ++nSkipped;
        else
            bGoOn = onRun(run);
        row.Reset();
        bHaveRun = false;
    };
    int nStep;
    // Rows of one run are consecutive, so a new id means the previous run is complete.
    while (bGoOn && (nStep = sqlite3_step(pStatement)) == SQLITE_ROW) {
        const std::int64_t nId = sqlite3_column_int64(pStatement, 0);
        if (!bHaveRun || nId != nRunId) {
            flush();
            if (!bGoOn)
                break;
            bHaveRun = true;
            nRunId = nId;
            run = CHistoryRun();
            // Bad values still give a run object; it is counted at flush instead of being passed
            // on.
            const std::int64_t nStarted = row.Integer(1, 0, TIME_MAX_MS);
            const auto nStartedOffset = row.Integer(2, -OFFSET_MAX_MIN, OFFSET_MAX_MIN);
            const std::int64_t nFinished = row.Integer(3, 0, TIME_MAX_MS);
            const auto nFinishedOffset = row.Integer(4, -OFFSET_MAX_MIN, OFFSET_MAX_MIN);
            run.report.started = QDateTime::fromMSecsSinceEpoch(
                nStarted, Qt::OffsetFromUTC, static_cast<int>(nStartedOffset) * 60);
            run.report.finished = QDateTime::fromMSecsSinceEpoch(
                nFinished, Qt::OffsetFromUTC, static_cast<int>(nFinishedOffset) * 60);
            const int nOrigin = row.OneOf(5, ORIGIN_NAMES);
            // A bad origin maps to 0 only to keep the cast in range; the run is skipped anyway.
            run.origin = static_cast<ERunOrigin>(nOrigin < 0 ? 0 : nOrigin);
            run.strVersion = row.TextOrEmpty(6);
        }
        // The LEFT JOIN gives a run without measurements one row of NULL measurement columns.
        if (row.IsNull(7))
            continue; // a run without measurements
        const std::int64_t nSeq = row.Integer(7, 0, ROW_COUNT - 1);
        std::vector<CRunMeasurement>& ms = run.report.measurements;
        // A measurement repeats once for each of its echoes. With 2 measurements held, seq 1 is
        // another echo of the last, seq 2 starts a new one, and any other seq is bad.
        if (ms.empty() || nSeq != static_cast<std::int64_t>(ms.size()) - 1) {
            // The next measurement: rows in the order a run takes them, each once.
            const int nRow = row.OneOf(8, ROW_NAMES);
            // Row names must increase strictly, so each row appears once and in run order.
            if (nSeq != static_cast<std::int64_t>(ms.size()) ||
                (!ms.empty() && nRow <= ms.back().nRow) || nRow < 0) {
                row.Bad(0);
                continue;
            }
            CRunMeasurement m;
            m.nRow = nRow;
            m.bPing = IsPingRow(nRow);
            if (row.OneOf(10, KIND_NAMES) != (m.bPing ? 0 : 1))
                row.Bad(0);
            const int nStatus = row.OneOf(11, STATUS_NAMES);
            // A bad status maps to index 1 only to stay in range; the run is already marked bad.
            const EMeasurementStatus status = STATUSES[nStatus < 0 ? 1 : nStatus];
            const std::string strSection = row.Text(9);
            const std::string strError = row.TextOrEmpty(12);
            const bool bRan = row.Integer(13, 0, 1) == 1;
            if (m.bPing) {
                m.ping.strSection = strSection;
                m.ping.status = status;
                m.ping.strError = strError;
                m.ping.bRan = bRan;
                m.ping.strServer = row.TextOrEmpty(14);
                m.ping.strAddress = row.TextOrEmpty(22);
            } else {
                CDownloadRecord& d = m.download;
                d.strSection = strSection;
                d.status = status;
                d.strError = strError;
                d.bRan = bRan;
                d.strFile = row.TextOrEmpty(15);
                d.strAddress = row.TextOrEmpty(22);
                // A download had echoes under load when its loaded_rtt_samples column is not NULL.
                d.bLoadedPing = !row.IsNull(23);
                if (status == EMeasurementStatus::Ok) {
                    // An imported download has its rate only.
                    d.bTotalsKnown = !row.IsNull(16);
                    if (d.bTotalsKnown) {
                        d.nBytes = static_cast<std::uint64_t>(
                            row.Integer(16, 0, std::numeric_limits<std::int64_t>::max()));
                        d.nMicroseconds =
                            static_cast<std::uint64_t>(std::llround(row.Real(17, 1e12) * 1e6));
                    }
                    d.dblRate = row.Real(18, 1e15);
                }
                // A download made has its connections; one not made has none.
                if (bRan)
                    d.nStreams = static_cast<int>(row.Integer(24, 1, STREAMS_MAX));
                else if (!row.IsNull(24))
                    row.Bad(0);
                d.strStreamsNote = row.TextOrEmpty(25);
                // Before version 3, all bytes came over the one stream.
                if (d.bTotalsKnown && status == EMeasurementStatus::Ok && nVersion < 3)
                    d.streamBytes = {d.nBytes};
                if (pStreamBytes && !ReadStreamBytes(pStreamBytes, nRunId, nSeq, d))
                    row.Bad(0);
            }
            // Called before the new measurement joins ms, so ms holds only the earlier ones.
            LinkIdleLatency(m, ms);
            ms.push_back(std::move(m));
        }
        // An echo number of NULL means the measurement has no echoes.
        if (row.IsNull(19))
            continue;
        CRunMeasurement& m = ms.back();
        // A download's echoes are those sent while its bytes flowed: the answered ones first.
        if (!m.bPing) {
            CDownloadRecord& d = m.download;
            // Loaded echoes must be numbered 0, 1, 2 with no gap; nLoadedSent counts them as they
            // come and ends as the number sent.
            if (!d.bLoadedPing || row.Integer(19, 0, LOADED_ECHOES_MAX) != d.nLoadedSent) {
                row.Bad(0);
                continue;
            }
            ++d.nLoadedSent;
            // An echo without a round trip adds only to the sent count, as one lost.
            if (!row.IsNull(20))
                d.loadedRoundTrips.push_back(row.Real(20, RTT_MAX_MS));
            continue;
        }
        // Echoes in order, as many as a ping test sends at most.
        if (!m.bPing || row.Integer(19, 0, PING_COUNT_MAX - 1) != m.ping.Sent()) {
            row.Bad(0);
            continue;
        }
        CPingRecord::CEcho echo;
        echo.bAnswered = !row.IsNull(20);
        if (echo.bAnswered) {
            echo.dblRoundTripMs = row.Real(20, RTT_MAX_MS);
            echo.dwRoundTripMs = static_cast<DWORD>(row.Integer(21, 0, RTT_MAX_MS));
        } else if (!row.IsNull(21)) {
            row.Bad(0);
        }
        m.ping.echoes.push_back(echo);
    }
    // After the last row the last run is still pending. When onRun stopped the listing it has
    // already been handled.
    if (bGoOn)
        flush();
    // Stopping at onRun's request succeeds; otherwise the rows must have ended with SQLITE_DONE.
    const bool bOk = !bGoOn || nStep == SQLITE_DONE;
    Finalize(pStatement);
    Finalize(pStreamBytes);
    return bOk || FailDb(nullptr);
}
