#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <string>

class IDialUpControl;
class IWaiter;

// Exit statuses of the command line.
constexpr int EXIT_ALL_OK = 0;
constexpr int EXIT_MEASUREMENT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// 128 + the signal's number: 130 for SIGINT, 143 for SIGTERM.
constexpr int EXIT_SIGNAL_BASE = 128;

// The dial-up service, waiting through the waiter it is given.
using DialUpControlFactory = std::function<std::unique_ptr<IDialUpControl>(IWaiter&)>;

// The command line without a window (--help, --version, --csv-header, --run ...), with a
// QCoreApplication in place whose organization and name the settings use. args: the program's
// arguments, its own first; strProgramPath names the companion files (log, temporary file,
// configuration). Writes to standard output and error; returns the exit status.
int CommandLineMain(const QStringList& args, const std::string& strProgramPath,
                    const DialUpControlFactory& makeControl);
