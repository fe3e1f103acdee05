#pragma once

// The owner of a transfer in the worker tests: records everything the transfer tells it, and
// answers its questions from a script.

#include "core/transfer/TransferEvents.h"
#include "core/transfer/TransferResult.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

// Status texts without the name-resolution ones, which depend on the resolver.
inline std::vector<std::string> WithoutResolving(const std::vector<std::string>& statuses)
{
    std::vector<std::string> kept;
    for (const std::string& str : statuses)
        if (str.rfind("Resolv", 0) != 0)
            kept.push_back(str);
    return kept;
}

class CRecordingEvents : public ITransferEvents
{
public:
    struct CredentialsQuestion
    {
        std::string strTarget;
        bool bProxy;
        // What the fields came filled with.
        std::string strUserName;
        std::string strPassword;
    };
    struct CredentialsAnswer
    {
        bool bRetry;
        std::string strUserName;
        std::string strPassword;
    };

    void ShowPercentage(int nPercent) override { m_percentages.push_back(nPercent); }
    void SetProgressPos(std::uint64_t nBytesRead) override { m_positions.push_back(nBytesRead); }
    void ShowTimeLeft(DWORD, std::uint64_t, std::uint64_t) override { ++m_nTimeLeft; }
    void ShowTransferRate(double) override { ++m_nRates; }
    void SetStatus(const std::string& strText) override { m_statuses.push_back(strText); }
    void SetProgressRange(std::uint64_t nFileSize) override { m_ranges.push_back(nFileSize); }
    void PlayAnimation() override { ++m_nAnimations; }

    // The next scripted answer; with none left, the question is declined.
    bool AskOverwrite(const std::string& strQuestion) override
    {
        m_overwriteQuestions.push_back(strQuestion);
        if (m_overwriteAnswers.empty())
            return false;
        const bool bReplace = m_overwriteAnswers.front();
        m_overwriteAnswers.pop_front();
        return bReplace;
    }
    bool AskCredentials(const std::string& strTarget, bool bProxy, std::string& strUserName,
                        std::string& strPassword) override
    {
        m_credentialsQuestions.push_back({strTarget, bProxy, strUserName, strPassword});
        if (m_credentialsAnswers.empty())
            return false;
        const CredentialsAnswer answer = m_credentialsAnswers.front();
        m_credentialsAnswers.pop_front();
        strUserName = answer.strUserName;
        strPassword = answer.strPassword;
        return answer.bRetry;
    }

    // The statuses without the name-resolution ones.
    std::vector<std::string> Statuses() const { return WithoutResolving(m_statuses); }

    std::deque<bool> m_overwriteAnswers;
    std::deque<CredentialsAnswer> m_credentialsAnswers;

    std::vector<std::string> m_statuses;
    std::vector<int> m_percentages;
    std::vector<std::uint64_t> m_positions;
    std::vector<std::uint64_t> m_ranges;
    unsigned m_nTimeLeft = 0;
    unsigned m_nRates = 0;
    unsigned m_nAnimations = 0;
    std::vector<std::string> m_overwriteQuestions;
    std::vector<CredentialsQuestion> m_credentialsQuestions;
};

// Raises an abort flag from another thread nDelayMs after it is made, as a user's cancel does,
// and times from there: Elapsed() after the transfer returned is how long the cancel took.
class CAbortTimer
{
public:
    CAbortTimer(std::atomic<bool>& bAbort, int nDelayMs)
        : m_thread([this, &bAbort, nDelayMs] {
              std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
              m_raised = std::chrono::steady_clock::now();
              m_bRaised = true;
              bAbort = true;
          })
    {
    }
    ~CAbortTimer() { m_thread.join(); }
    CAbortTimer(const CAbortTimer&) = delete;
    CAbortTimer& operator=(const CAbortTimer&) = delete;

    // Milliseconds since the flag went up; -1 while it has not.
    long long Elapsed() const
    {
        if (!m_bRaised)
            return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - m_raised)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_raised;
    std::atomic<bool> m_bRaised{false};
    std::thread m_thread;
};

// The abort flag of a run nobody cancels.
inline const std::atomic<bool> g_bNoAbort{false};

// Runs run(bAbort) and raises the flag 300 ms in: the run must end cancelled, without an error
// text, well within 3 s of the cancel (a wait the cancel does not end takes the 60 s timeouts
// the callers set).
template <class TRun> void ExpectAbortEndsTheRun(TRun run)
{
    std::atomic<bool> bAbort{false};
    const CAbortTimer abort(bAbort, 300);
    const CTransferResult result = run(bAbort);
    EXPECT_GE(abort.Elapsed(), 0);
    EXPECT_LT(abort.Elapsed(), 3000);
    EXPECT_EQ(result.outcome, ETransferOutcome::Cancelled);
    EXPECT_EQ(result.strError, "");
}
