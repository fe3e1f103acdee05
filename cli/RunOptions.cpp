#include "cli/RunOptions.h"

#include "core/measure/DownloadMeasurement.h"
#include "core/measure/PingMeasurement.h"
#include "core/output/OutputText.h"

#include <QCommandLineParser>
#include <cstring>

namespace {

// The short options; any "--name" makes a command line ours too.
const char* const SHORT_OPTIONS[] = {"-h", "-v", "-?"};

// The usage line, which follows the message of a command line that cannot be parsed.
const char USAGE[] = "usage: qordal --run [--rows LIST] [--isp SECTION] [--ping-count N] "
                     "[--no-dial] [--keep-going] [--max-time SECONDS] [--format text|json|csv] "
                     "[--no-log] [--config FILE] [--ipv4|--ipv6] [--interface NAME] [--duration "
                     "SECONDS] | --list [--format text|json] | "
                     "--csv-header | --help | "
                     "--version";

// The most of an argument or path a message repeats.
constexpr size_t MESSAGE_TEXT_MAX = 200;

bool ParseRows(const QString& strList, unsigned& nRows, std::string& strError)
{
    nRows = 0;
    for (const QString& strItem : strList.split(QLatin1Char(','))) {
        int nRow = 0;
        while (nRow < ROW_COUNT && strItem != QLatin1String(RowName(nRow)))
            ++nRow;
        if (nRow == ROW_COUNT) {
            strError = "--rows: " +
                       (strItem.isEmpty() ? std::string("an empty item")
                                          : QuotedMessageText(strItem.toStdString())) +
                       " is not one of bezeq-ping, bezeq-download, isp-ping, isp-download";
            return false;
        }
        nRows |= 1u << nRow;
    }
    return true;
}

// The value of --pszOption, a whole number from nMin to nMax.
bool ParseWholeNumber(const char* pszOption, const QString& strValue, int nMin, int nMax, int& n,
                      std::string& strError)
{
    // Digits only: no sign, blanks or exponent. Nine digits cannot overflow an int.
    bool bDigits = !strValue.isEmpty() && strValue.size() <= 9;
    for (const QChar c : strValue)
        bDigits = bDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    n = bDigits ? strValue.toInt() : 0;
    if (bDigits && n >= nMin && n <= nMax)
        return true;
    strError = std::string("--") + pszOption + ": " + QuotedMessageText(strValue.toStdString()) +
               " is not a whole number from " + std::to_string(nMin) + " to " +
               std::to_string(nMax);
    return false;
}

} // namespace

std::string MessageText(const std::string& str)
{
    // A character cut in two at the end shows as U+FFFD.
    std::string strText = OutputText(str.substr(0, MESSAGE_TEXT_MAX));
    if (str.size() > MESSAGE_TEXT_MAX)
        strText += "...";
    return strText;
}

std::string QuotedMessageText(const std::string& str)
{
    return "\"" + MessageText(str) + "\"";
}

bool IsCommandLineCall(int argc, char** argv)
{
    // The window takes no options: any "--name", known or not, is the command line's, which
    // answers an unknown one with its usage line.
    for (int i = 1; i < argc; ++i) {
        const char* pszArg = argv[i];
        for (const char* pszShort : SHORT_OPTIONS)
            if (std::strcmp(pszArg, pszShort) == 0)
                return true;
        if (std::strncmp(pszArg, "--", 2) == 0 && pszArg[2] != '\0')
            return true;
    }
    return false;
}

namespace {

// The command line's options, each with its help text.
struct COptions
{
    const QCommandLineOption help{
        {QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")},
        QStringLiteral("Shows this help and ends.")};
    const QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version and ends.")};
    const QCommandLineOption run{QStringLiteral("run"),
                                 QStringLiteral("Runs the measurements now, without a window, as "
                                                "Start would with the remembered settings.")};
    const QCommandLineOption rows{
        QStringLiteral("rows"),
        QStringLiteral("The measurements to run, a comma list of bezeq-ping, bezeq-download, "
                       "isp-ping, isp-download (always run in that order)."),
        QStringLiteral("LIST")};
    const QCommandLineOption isp{QStringLiteral("isp"),
                                 QStringLiteral("The configuration's section of the ISP target."),
                                 QStringLiteral("SECTION")};
    const QCommandLineOption pingCount{QStringLiteral("ping-count"),
                                       QStringLiteral("Echo requests per ping test, 1 to 999."),
                                       QStringLiteral("N")};
    const QCommandLineOption noDial{
        QStringLiteral("no-dial"),
        QStringLiteral("Dials nothing: measures over the connection that is up.")};
    const QCommandLineOption format{QStringLiteral("format"),
                                    QStringLiteral("Output: text (the log's lines, the default), "
                                                   "json or csv."),
                                    QStringLiteral("text|json|csv")};
    const QCommandLineOption noLog{QStringLiteral("no-log"),
                                   QStringLiteral("Leaves the results log alone.")};
    const QCommandLineOption config{
        QStringLiteral("config"),
        QStringLiteral("The configuration file to read instead of the one beside the program."),
        QStringLiteral("FILE")};
    const QCommandLineOption maxTime{
        QStringLiteral("max-time"),
        QStringLiteral("Ends a measurement that takes longer than this as an error, 1 to 86400."),
        QStringLiteral("SECONDS")};
    const QCommandLineOption csvHeader{
        QStringLiteral("csv-header"),
        QStringLiteral("Prints the header line of the csv format alone, and ends.")};
    const QCommandLineOption keepGoing{
        QStringLiteral("keep-going"),
        QStringLiteral("Goes on after a failed measurement instead of skipping the rest.")};
    const QCommandLineOption list{
        QStringLiteral("list"),
        QStringLiteral("Lists the configuration's sections with their Server and Download, one "
                       "per line (a JSON line with --format json), and ends.")};

    // The way to the targets.
    const QCommandLineOption ipv4{QStringLiteral("ipv4"),
                                  QStringLiteral("Pings and downloads over IPv4 only.")};
    const QCommandLineOption ipv6{QStringLiteral("ipv6"),
                                  QStringLiteral("Pings and downloads over IPv6 only.")};

    const QCommandLineOption interfaceName{
        QStringLiteral("interface"),
        QStringLiteral("Pings and downloads through this network interface, or from this "
                       "address of the machine."),
        QStringLiteral("NAME")};

    const QCommandLineOption duration{
        QStringLiteral("duration"),
        QStringLiteral("Downloads for this long, fetching the file again as needed, 1 to 3600."),
        QStringLiteral("SECONDS")};

    // In the order the help lists them.
    void AddTo(QCommandLineParser& parser) const
    {
        for (const QCommandLineOption* pOption :
             {&help, &version, &run, &rows, &isp, &pingCount, &noDial, &keepGoing, &format, &noLog,
              &config, &maxTime, &ipv4, &ipv6, &interfaceName, &duration, &list, &csvHeader})
            parser.addOption(*pOption);
    }
};

// --list and what it takes: only where the configuration is and how to write it matter.
bool ParseList(const QCommandLineParser& parser, const COptions& o, CRunOptions& options,
               std::string& strError)
{
    for (const QString& strName : parser.optionNames()) {
        if (strName != QLatin1String("list") && strName != QLatin1String("config") &&
            strName != QLatin1String("format")) {
            strError = "--list takes only --config and --format";
            return false;
        }
    }
    const QString strFormat = parser.value(o.format);
    if (parser.isSet(o.format) && strFormat != QLatin1String("text") &&
        strFormat != QLatin1String("json")) {
        strError = "--format: " + QuotedMessageText(strFormat.toStdString()) +
                   " is not one of text, json for --list";
        return false;
    }
    options.format = strFormat == QLatin1String("json") ? EOutputFormat::Json : EOutputFormat::Text;
    if (parser.isSet(o.config))
        options.optConfig = parser.value(o.config).toStdString();
    options.mode = CRunOptions::EMode::List;
    return true;
}

// The options choosing the way to the targets.
bool ParseRoute(const QCommandLineParser& parser, const COptions& o, CRunOptions& options,
                std::string& strError)
{
    if (parser.isSet(o.ipv4) && parser.isSet(o.ipv6)) {
        strError = "--ipv4 and --ipv6 exclude each other";
        return false;
    }
    if (parser.isSet(o.ipv4))
        options.optIpVersion = "4";
    else if (parser.isSet(o.ipv6))
        options.optIpVersion = "6";
    if (parser.isSet(o.interfaceName)) {
        const std::string strInterface = parser.value(o.interfaceName).toStdString();
        CIpBinding binding;
        std::string strWhyNot;
        if (!FindBinding(strInterface, binding, strWhyNot)) {
            strError = "--interface: " + QuotedMessageText(strInterface) + ": " + strWhyNot;
            return false;
        }
        options.optInterface = strInterface;
    }
    if (parser.isSet(o.duration)) {
        int nSeconds = 0;
        if (!ParseWholeNumber("duration", parser.value(o.duration), 1, DURATION_MAX, nSeconds,
                              strError))
            return false;
        options.optDuration = nSeconds;
    }
    return true;
}

// The values of --run's options.
bool ParseRun(const QCommandLineParser& parser, const COptions& o, CRunOptions& options,
              std::string& strError)
{
    if (parser.isSet(o.rows)) {
        unsigned nRows = 0;
        if (!ParseRows(parser.value(o.rows), nRows, strError))
            return false;
        options.optRows = nRows;
    }
    if (parser.isSet(o.isp))
        options.optIsp = parser.value(o.isp).toStdString();
    if (parser.isSet(o.pingCount)) {
        int nCount = 0;
        if (!ParseWholeNumber("ping-count", parser.value(o.pingCount), PING_COUNT_MIN,
                              PING_COUNT_MAX, nCount, strError))
            return false;
        options.optPingCount = nCount;
    }
    if (parser.isSet(o.maxTime)) {
        int nSeconds = 0;
        if (!ParseWholeNumber("max-time", parser.value(o.maxTime), 1, MAX_TIME_MAX, nSeconds,
                              strError))
            return false;
        options.nMaxSeconds = nSeconds;
    }
    if (parser.isSet(o.format)) {
        const QString strFormat = parser.value(o.format);
        if (strFormat == QLatin1String("text")) {
            options.format = EOutputFormat::Text;
        } else if (strFormat == QLatin1String("json")) {
            options.format = EOutputFormat::Json;
        } else if (strFormat == QLatin1String("csv")) {
            options.format = EOutputFormat::Csv;
        } else {
            strError = "--format: " + QuotedMessageText(strFormat.toStdString()) +
                       " is not one of text, json, csv";
            return false;
        }
    }
    if (parser.isSet(o.config))
        options.optConfig = parser.value(o.config).toStdString();
    if (!ParseRoute(parser, o, options, strError))
        return false;
    options.bNoDial = parser.isSet(o.noDial);
    options.bNoLog = parser.isSet(o.noLog);
    options.bKeepGoing = parser.isSet(o.keepGoing);
    options.mode = CRunOptions::EMode::Run;
    return true;
}

} // namespace

CRunOptions ParseRunOptions(const QStringList& args)
{
    CRunOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the line: ping and download tests against the targets of the configuration."));
    const COptions o;
    o.AddTo(parser);

    const auto usage = [&](const std::string& strError) {
        options.mode = CRunOptions::EMode::UsageError;
        options.strError = strError;
        return options;
    };
    if (!parser.parse(args)) {
        std::string strMessage = MessageText(parser.errorText().toStdString());
        if (!strMessage.empty() && strMessage.back() == '.')
            strMessage.pop_back();
        return usage(strMessage + "; " + USAGE);
    }
    if (parser.isSet(o.help)) {
        options.mode = CRunOptions::EMode::Help;
        options.strHelp = parser.helpText().toStdString();
        return options;
    }
    if (parser.isSet(o.version)) {
        options.mode = CRunOptions::EMode::Version;
        return options;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage("unexpected argument " +
                     QuotedMessageText(parser.positionalArguments().first().toStdString()));
    // Each option once: a second value would silently win over the first.
    for (const QString& strName : parser.optionNames())
        if (parser.optionNames().count(strName) > 1)
            return usage("--" + MessageText(strName.toStdString()) + " is given more than once");

    if (parser.isSet(o.csvHeader)) {
        if (parser.optionNames().size() > 1)
            return usage("--csv-header takes no other option");
        options.mode = CRunOptions::EMode::CsvHeader;
        return options;
    }
    std::string strError;
    if (parser.isSet(o.list))
        return ParseList(parser, o, options, strError) ? options : usage(strError);
    if (!parser.isSet(o.run)) {
        const QString strFirst = parser.optionNames().value(0);
        return usage("--" + MessageText(strFirst.toStdString()) + " needs --run");
    }
    return ParseRun(parser, o, options, strError) ? options : usage(strError);
}
