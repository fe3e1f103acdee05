#pragma once

#include "core/platform/Types.h"
#include "core/platform/UserServices.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// User services for tests: records every message box, beep, credentials prompt and opened file,
// and answers from scripted queues (message boxes default to IDOK, or IDYES for Yes/No
// questions; prompts default to cancel).
class CScriptedServices : public IUserServices
{
public:
    struct Message
    {
        std::string strText;
        unsigned nType;
    };
    struct Prompt
    {
        std::string strTarget;
        bool bProxy;
    };
    struct Credentials
    {
        bool bRetry;
        std::string strUserName;
        std::string strPassword;
    };

    // The instance installed by the test main.
    static CScriptedServices& Current();

    int MessageBox(QWidget* pOwner, const std::string& strText, unsigned nType) override;
    void MessageBeep(unsigned nType) override;
    bool PromptCredentials(QWidget* pOwner, const std::string& strTarget, bool bProxy,
                           std::string& strUserName, std::string& strPassword) override;
    bool OpenWithAssociatedProgram(const std::string& strPath) override;
    // Answers from the queue of file names (empty: cancelled), recording each question's title.
    std::string AskSaveFileName(QWidget* pOwner, const std::string& strTitle,
                                const std::string& strSuggested,
                                const std::string& strFilter) override;

    // Forgets what was recorded and scripted so far.
    void Reset();

    void QueueAnswer(int nAnswer);
    void QueueSaveFileName(const std::string& strPath);
    void QueueCredentials(const Credentials& credentials);
    // Runs while each credentials prompt is up, before it is answered: what a user does meanwhile.
    void SetPromptAction(std::function<void()> action);

    std::vector<Message> Messages() const;
    std::vector<unsigned> Beeps() const;
    std::vector<Prompt> Prompts() const;
    std::vector<std::string> OpenedFiles() const;
    std::vector<std::string> SaveQuestions() const;
    bool m_bOpenSucceeds = true;

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::deque<Credentials> m_credentials;
    std::function<void()> m_promptAction;
    std::vector<Message> m_messages;
    std::vector<unsigned> m_beeps;
    std::vector<Prompt> m_prompts;
    std::vector<std::string> m_openedFiles;
    std::deque<std::string> m_saveFileNames;
    std::vector<std::string> m_saveQuestions;
};
