#pragma once

#include "core/history/History.h"

#include <atomic>
#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// The history's database file: its schema, its versions, the lock shared with other runs.
// Messages name the file.
class CHistoryStore
{
public:
    // The schema this program writes, kept in PRAGMA user_version.
    static constexpr int SCHEMA_VERSION = 3;
    // How long a writer waits for another one to finish.
    static constexpr int BUSY_WAIT_MS = 10000;

    explicit CHistoryStore(std::string strPath, const std::atomic<bool>* pAbort = nullptr);
    ~CHistoryStore();
    CHistoryStore(const CHistoryStore&) = delete;
    CHistoryStore& operator=(const CHistoryStore&) = delete;

    // Opens the file for writing, making it when it is missing (never over an existing one), and
    // begins a transaction that holds the write lock, with the schema brought up to date.
    bool BeginWrite();
    // Adds a run inside the transaction. A run with an import key already there is left out,
    // and bInserted is false. strLines: the run's result lines, when the caller has them.
    bool InsertRun(const CRunReport& report, ERunOrigin origin, const std::string& strVersion,
                   const std::string& strImportKey, bool& bInserted,
                   const std::string* pstrLines = nullptr);
    // Whether a run recorded by the program itself (not imported) has these result lines and
    // ended about when a log's date line says, its block then being the log's record of it.
    bool HasLoggedRun(const std::string& strLines, std::int64_t nDateLineMs, bool& bFound);
    bool Commit();

    // Opens the file for reading only; bExists false when there is none.
    bool OpenRead(bool& bExists);
    bool Read(const CHistoryFilter& filter, const std::function<bool(const CHistoryRun&)>& onRun,
              std::int64_t& nSkipped);

    const std::string& Error() const { return m_strError; }

private:
    bool Open(int nFlags);
    bool Exec(const char* pszSql);
    bool Prepare(const char* pszSql, sqlite3_stmt*& pStatement);
    bool Fail(const std::string& strWhat);
    bool FailDb(const char* pszWhat);
    bool Migrate(int nVersion);
    int UserVersion();
    static int OnBusy(void* pContext, int nCount);
    // A run's result lines in 64 bits, by which its log block is known again.
    static std::int64_t LinesKey(const std::string& strLines);

    std::string m_strPath;
    const std::atomic<bool>* m_pAbort;
    sqlite3* m_pDb = nullptr;
    bool m_bInTransaction = false;
    sqlite3_stmt* m_pInsertRun = nullptr;
    sqlite3_stmt* m_pInsertMeasurement = nullptr;
    sqlite3_stmt* m_pInsertEcho = nullptr;
    sqlite3_stmt* m_pInsertStreamBytes = nullptr;
    sqlite3_stmt* m_pFindBlock = nullptr;
    std::string m_strError;
};
