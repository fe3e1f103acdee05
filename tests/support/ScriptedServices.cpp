/*
 * Tests fill queues with answers before the code under test asks, and each call records what it
 * was asked and takes the front answer, or a fixed default when the queue is empty. One mutex
 * guards every queue and record, so dialogs on other threads can ask while the test reads copies.
 * Reset between tests keeps leftovers from leaking.
 */
#include "support/ScriptedServices.h"

#include <cassert>

CScriptedServices& CScriptedServices::Current()
{
    // Requires that the installed user services be an instance of this class; the assert catches
    // any other.
    auto* pScripted = dynamic_cast<CScriptedServices*>(&UserServices());
    assert(pScripted);
    return *pScripted;
}

int CScriptedServices::MessageBox(QWidget*, const std::string& strText, unsigned nType)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back({strText, nType});
    if (!m_answers.empty()) {
        const int nAnswer = m_answers.front();
        m_answers.pop_front();
        return nAnswer;
    }
    // Only the low four bits select the button set, so icon or default-button flags in nType do
    // not change this default.
    return (nType & 0xF) == MB_YESNO ? IDYES : IDOK;
}

void CScriptedServices::MessageBeep(unsigned nType)
{
    std::lock_guard lock(m_mutex);
    m_beeps.push_back(nType);
}

bool CScriptedServices::PromptCredentials(QWidget*, const std::string& strTarget, bool bProxy,
                                          std::string& strUserName, std::string& strPassword)
{
    std::function<void()> action;
    {
        std::lock_guard lock(m_mutex);
        // The action is copied under the lock and run after releasing it, because it may call
        // QueueCredentials or other locking methods, which would deadlock on the non-recursive
        // mutex.
        action = m_promptAction;
    }
    if (action)
        action();
    std::lock_guard lock(m_mutex);
    // The prompt is recorded after the action runs, and it counts even when the queue is empty.
    m_prompts.push_back({strTarget, bProxy});
    if (m_credentials.empty())
        return false;
    const Credentials credentials = m_credentials.front();
    m_credentials.pop_front();
    // An entry with bRetry false answers as a cancel and leaves the caller's strings untouched.
    if (credentials.bRetry) {
        strUserName = credentials.strUserName;
        strPassword = credentials.strPassword;
    }
    return credentials.bRetry;
}

bool CScriptedServices::OpenWithAssociatedProgram(const std::string& strPath)
{
    std::lock_guard lock(m_mutex);
    m_openedFiles.push_back(strPath);
    return m_bOpenSucceeds;
}

std::string CScriptedServices::AskSaveFileName(QWidget*, const std::string& strTitle,
                                               const std::string&, const std::string&)
{
    std::lock_guard lock(m_mutex);
    m_saveQuestions.push_back(strTitle);
    if (m_saveFileNames.empty())
        return std::string();
    std::string strPath = m_saveFileNames.front();
    m_saveFileNames.pop_front();
    return strPath;
}

void CScriptedServices::QueueSaveFileName(const std::string& strPath)
{
    std::lock_guard lock(m_mutex);
    m_saveFileNames.push_back(strPath);
}

std::vector<std::string> CScriptedServices::SaveQuestions() const
{
    std::lock_guard lock(m_mutex);
    return m_saveQuestions;
}

void CScriptedServices::Reset()
{
    std::lock_guard lock(m_mutex);
    m_saveFileNames.clear();
    m_saveQuestions.clear();
    m_answers.clear();
    m_credentials.clear();
    m_promptAction = nullptr;
    m_messages.clear();
    m_beeps.clear();
    m_prompts.clear();
    m_openedFiles.clear();
    // Puts m_bOpenSucceeds back to true, so a test that made opening fail does not affect later
    // ones.
    m_bOpenSucceeds = true;
}

void CScriptedServices::QueueAnswer(int nAnswer)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(nAnswer);
}

void CScriptedServices::QueueCredentials(const Credentials& credentials)
{
    std::lock_guard lock(m_mutex);
    m_credentials.push_back(credentials);
}

void CScriptedServices::SetPromptAction(std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    m_promptAction = std::move(action);
}

std::vector<CScriptedServices::Message> CScriptedServices::Messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<unsigned> CScriptedServices::Beeps() const
{
    std::lock_guard lock(m_mutex);
    return m_beeps;
}

std::vector<CScriptedServices::Prompt> CScriptedServices::Prompts() const
{
    std::lock_guard lock(m_mutex);
    return m_prompts;
}

std::vector<std::string> CScriptedServices::OpenedFiles() const
{
    std::lock_guard lock(m_mutex);
    return m_openedFiles;
}
