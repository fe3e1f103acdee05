#pragma once

#include "core/transfer/ProgressDisplay.h"

#include <cstdint>
#include <string>

// What a transfer tells its owner, and asks, while it runs. A transfer calls these on the thread
// it runs on; the owner decides where they are carried out (a window on its own thread, a
// terminal right there). What is only shown may return before it is (a window shows it when its
// thread gets to it, so the transfer never waits for the window); the questions return with
// their answer.
class ITransferEvents : public IProgressDisplay
{
public:
    // The status line.
    virtual void SetStatus(const std::string& strText) = 0;
    // A download's size has become known (the byte-scaled bar's range).
    virtual void SetProgressRange(std::uint64_t nFileSize) = 0;
    // The request is under way (the clip starts).
    virtual void PlayAnimation() = 0;
    // strQuestion asks whether an existing file may be replaced; true to replace it.
    virtual bool AskOverwrite(const std::string& strQuestion) = 0;
    // A server (or, with bProxy, a proxy) named strTarget wants a user name and password; the
    // fields come filled with what is known. True to send the request again with the answer.
    virtual bool AskCredentials(const std::string& strTarget, bool bProxy, std::string& strUserName,
                                std::string& strPassword) = 0;
};
