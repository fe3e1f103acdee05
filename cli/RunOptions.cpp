/*
 * Turns the program's arguments into one CRunOptions. ParseRunOptions registers every option on a
 * QCommandLineParser, parses, and then settles on a single mode in a fixed order: help, version,
 * csv-header, list, paths, history or import-log, run. Each mode's own parser (ParseList,
 * ParseHistoryOptions, ParseRun with ParseRoute) refuses options that mode does not take and
 * checks every value before anything is measured. Any failure becomes EMode::UsageError with a
 * one-line message, in which repeated arguments pass through MessageText. IsCommandLineCall
 * decides, before any parsing, whether the arguments belong to the command line at all.
 */
#include "cli/RunOptions.h"

#include "core/measure/DownloadMeasurement.h"
#include "core/measure/PingMeasurement.h"
#include "core/output/OutputText.h"
#include "core/output/ReplaceFile.h"
#include "core/run/MetricsPush.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <cstring>

namespace {

// The short options; any "--name" makes a command line ours too.
const char* const SHORT_OPTIONS[] = {"-h", "-v", "-?"};

// The usage line, which follows the message of a command line that cannot be parsed.
const char USAGE[] =
    "usage: qordal --run [--rows LIST] [--isp SECTION] [--ping-count N] "
    "[--no-dial] [--keep-going] [--max-time SECONDS] [--format text|json|csv|openmetrics] "
    "[--no-log] [--no-history] [--config FILE] [--ipv4|--ipv6] [--interface NAME] "
    "[--duration SECONDS] [--streams N] [--metrics-file PATH] "
    "[--push-metrics URL [--instance NAME]] | --list [--format text|json] | "
    "--paths [--config FILE] | "
    "--history [--since WHEN] [--until WHEN] [--last N] [--format text|json|csv] | "
    "--import-log FILE | --csv-header | --help | --version";

// The longest --instance: far beyond any host name, short of burdening a gateway's path.
constexpr size_t INSTANCE_MAX = 255;

// The most of an argument or path a message repeats.
constexpr size_t MESSAGE_TEXT_MAX = 200;

// Each comma item must equal one RowName exactly, case included, and sets that row's bit. A
// repeated name sets the same bit again, so "isp-ping,isp-ping" equals "isp-ping". An empty value
// or a trailing comma ("bezeq-ping,") yields an empty item and fails.
bool ParseRows(const QString& strList, unsigned& nRows, std::string& strError)
{
    nRows = 0;
    for (const QString& strItem : strList.split(QLatin1Char(','))) {
        int nRow = 0;
        // A linear search over the row names; nRow reaches ROW_COUNT only when no name matched.
        while (nRow < ROW_COUNT && strItem != QLatin1String(RowName(nRow)))
            ++nRow;
        if (nRow == ROW_COUNT) {
            strError = "--rows: " +
                       (strItem.isEmpty() ? std::string("an empty item")
                                          : QuotedMessageText(strItem.toStdString())) +
                       " is not one of bezeq-ping, bezeq-download, isp-ping, isp-download";
            return false;
        }
        // nRows is the bit set that CRunPlan::HasRow tests, so the order of the items does not
        // change what runs.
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
    // toInt runs only on a checked digit string; otherwise n stays 0 and the range test below is
    // skipped.
    n = bDigits ? strValue.toInt() : 0;
    // Leading zeros pass: "007" gives 7. "0" fails against a minimum of 1, and a ten-digit value
    // fails on its length before any range is looked at, whatever nMax is.
    if (bDigits && n >= nMin && n <= nMax)
        return true;
    strError = std::string("--") + pszOption + ": " + QuotedMessageText(strValue.toStdString()) +
               " is not a whole number from " + std::to_string(nMin) + " to " +
               std::to_string(nMax);
    return false;
}

// --since and --until: an ISO 8601 date or date-time, local time unless it gives its offset from
// UTC. A date alone stands for its whole day: --since from its first moment, --until to its last.
bool ParseWhen(const char* pszOption, const QString& strValue, bool bUntil, std::int64_t& nMs,
               std::string& strError)
{
    // A date alone is exactly ten characters, YYYY-MM-DD; any other length goes to the date-time
    // branch or the error.
    if (strValue.size() == 10) {
        const QDate date = QDate::fromString(strValue, Qt::ISODate);
        if (date.isValid()) {
            // For --until the bound is the next day's first moment minus one millisecond. For
            // example, --until 2026-12-13 ends at 2026-12-14 00:00 local time less 1 ms, so a run
            // at 23:59:59.999 still counts.
            nMs = (bUntil ? date.addDays(1) : date).startOfDay().toMSecsSinceEpoch() -
                  (bUntil ? 1 : 0);
            return true;
        }
    } else if (strValue.size() >= 16 && strValue.size() <= 35 &&
               (strValue[10] == QLatin1Char('T') || strValue[10] == QLatin1Char(' '))) {
        QString strIso = strValue;
        // A space between date and time is rewritten to 'T', so the ISO parser only ever sees the
        // one form.
        strIso[10] = QLatin1Char('T');
        // Without an offset Qt reads the time as local time; with one (or Z) it uses that offset,
        // as the help text promises.
        const QDateTime time = QDateTime::fromString(strIso, Qt::ISODate);
        if (time.isValid()) {
            nMs = time.toMSecsSinceEpoch();
            return true;
        }
    }
    // Every rejected value ends here, whether its length was wrong or the date or time was
    // invalid, with examples of both accepted forms.
    strError = std::string("--") + pszOption + ": " + QuotedMessageText(strValue.toStdString()) +
               " is not a date (2026-12-13) or a date and time (2026-12-13T07:10, "
               "2026-12-13T07:10:44+02:00)";
    return false;
}

// --history and --import-log, which read or fill the history and measure nothing.
CRunOptions ParseHistoryOptions(const QCommandLineParser& parser, CRunOptions options)
{
    // Marks the copy held by this function as a usage error and returns it, so each check can bail
    // out in one line.
    const auto usage = [&](const std::string& strError) {
        options.mode = CRunOptions::EMode::UsageError;
        options.strError = strError;
        return options;
    };
    if (parser.isSet(QStringLiteral("import-log"))) {
        // --import-log must stand alone: any other option, --format included, is refused.
        if (parser.optionNames().size() > 1)
            return usage("--import-log takes no other option");
        options.strImportPath = parser.value(QStringLiteral("import-log")).toStdString();
        options.mode = CRunOptions::EMode::ImportLog;
        return options;
    }
    // Every option name given must belong to --history's own set; --no-history or --run here is a
    // usage error.
    for (const QString& strName : parser.optionNames())
        if (strName != QLatin1String("history") && strName != QLatin1String("since") &&
            strName != QLatin1String("until") && strName != QLatin1String("last") &&
            strName != QLatin1String("format"))
            return usage("--history takes only --since, --until, --last and --format");
    std::string strError;
    CHistoryFilter& filter = options.historyFilter;
    std::int64_t nMs = 0;
    // --since and --until share nMs, but each filter bound is set only after its own value has
    // parsed.
    if (parser.isSet(QStringLiteral("since"))) {
        if (!ParseWhen("since", parser.value(QStringLiteral("since")), false, nMs, strError))
            return usage(strError);
        filter.optSinceMs = nMs;
    }
    if (parser.isSet(QStringLiteral("until"))) {
        if (!ParseWhen("until", parser.value(QStringLiteral("until")), true, nMs, strError))
            return usage(strError);
        filter.optUntilMs = nMs;
    }
    if (parser.isSet(QStringLiteral("last"))) {
        int nLast = 0;
        // 999999999 is the largest nine-digit number, the most ParseWholeNumber accepts anyway, so
        // --last is bounded only by that.
        if (!ParseWholeNumber("last", parser.value(QStringLiteral("last")), 1, 999999999, nLast,
                              strError))
            return usage(strError);
        filter.optLast = nLast;
    }
    // An unset --format reads as empty, so it falls through every branch and options.format stays
    // as it came in; an explicit "text" does the same. "openmetrics" is refused for the history.
    const QString strFormat = parser.value(QStringLiteral("format"));
    if (strFormat == QLatin1String("json"))
        options.format = EOutputFormat::Json;
    else if (strFormat == QLatin1String("csv"))
        options.format = EOutputFormat::Csv;
    else if (parser.isSet(QStringLiteral("format")) && strFormat != QLatin1String("text"))
        return usage("--format: " + QuotedMessageText(strFormat.toStdString()) +
                     " is not one of text, json, csv");
    options.mode = CRunOptions::EMode::History;
    return options;
}

} // namespace

// The cut is by bytes: an argument of 250 bytes is shown as its first 200, made safe by
// OutputText, and then "...".
std::string MessageText(const std::string& str)
{
    // A character cut in two at the end shows as U+FFFD.
    std::string strText = OutputText(str.substr(0, MESSAGE_TEXT_MAX));
    if (str.size() > MESSAGE_TEXT_MAX)
        strText += "...";
    return strText;
}

// The quotes are added after the cut, so they always show, even around a shortened or empty text.
std::string QuotedMessageText(const std::string& str)
{
    return "\"" + MessageText(str) + "\"";
}

// argv[0] is the program itself and is skipped. Only the exact short forms -h, -v and -? count;
// another single-dash argument such as "-x", or a bare path, leaves the call to the window.
bool IsCommandLineCall(int argc, char** argv)
{
    // The window takes no options: any "--name", known or not, is the command line's, which
    // answers an unknown one with its usage line.
    for (int i = 1; i < argc; ++i) {
        const char* pszArg = argv[i];
        for (const char* pszShort : SHORT_OPTIONS)
            if (std::strcmp(pszArg, pszShort) == 0)
                return true;
        // "--" on its own is not taken as an option name.
        if (std::strncmp(pszArg, "--", 2) == 0 && pszArg[2] != '\0')
            return true;
    }
    return false;
}

namespace {

// The command line's options, each with its help text.
struct COptions
{
    // Three names for one option; isSet on it is true whichever of them was given.
    const QCommandLineOption help{
        {QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")},
        QStringLiteral("Shows this help and ends.")};
    const QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version and ends.")};
    const QCommandLineOption run{QStringLiteral("run"),
                                 QStringLiteral("Runs the measurements now, without a window, as "
                                                "Start would with the remembered settings.")};
    // Parsed by ParseRows; the order of the items does not matter, since only the row bits are
    // kept.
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
    // Shared by --run, --list and --history; each of them checks the value against its own set of
    // formats.
    const QCommandLineOption format{QStringLiteral("format"),
                                    QStringLiteral("Output: text (the log's lines, the default), "
                                                   "json, csv or openmetrics (Prometheus)."),
                                    QStringLiteral("text|json|csv|openmetrics")};
    const QCommandLineOption noLog{QStringLiteral("no-log"),
                                   QStringLiteral("Leaves the results log alone.")};
    const QCommandLineOption config{
        QStringLiteral("config"),
        QStringLiteral(
            "The configuration file to read instead of the program's own (see --paths)."),
        QStringLiteral("FILE")};
    // Checked in ParseRun against MAX_TIME_MAX and stored in nMaxSeconds, which, unlike the other
    // run values, is not optional.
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
    const QCommandLineOption metricsFile{
        QStringLiteral("metrics-file"),
        QStringLiteral("Also writes the run as Prometheus metrics to this file, replaced whole "
                       "(for node_exporter's textfile collector)."),
        QStringLiteral("PATH")};
    // Checked by CheckPushgatewayUrl while parsing, so a wrong URL fails before any measurement
    // starts.
    const QCommandLineOption pushMetrics{
        QStringLiteral("push-metrics"),
        QStringLiteral("Also pushes the run as Prometheus metrics to the Pushgateway at this "
                       "http:// or https:// URL, job \"qordal\"."),
        QStringLiteral("URL")};
    const QCommandLineOption instance{
        QStringLiteral("instance"),
        QStringLiteral("The instance the metrics are pushed as (the host name by default)."),
        QStringLiteral("NAME")};
    const QCommandLineOption paths{
        QStringLiteral("paths"),
        QStringLiteral("Prints where each of the program's files is and why, and ends.")};

    // The way to the targets.
    const QCommandLineOption ipv4{QStringLiteral("ipv4"),
                                  QStringLiteral("Pings and downloads over IPv4 only.")};
    const QCommandLineOption ipv6{QStringLiteral("ipv6"),
                                  QStringLiteral("Pings and downloads over IPv6 only.")};

    // Resolved through FindBinding in ParseRoute; a name that cannot be bound fails the parse.
    const QCommandLineOption interfaceName{
        QStringLiteral("interface"),
        QStringLiteral("Pings and downloads through this network interface, or from this "
                       "address of the machine."),
        QStringLiteral("NAME")};

    const QCommandLineOption duration{
        QStringLiteral("duration"),
        QStringLiteral("Downloads for this long, fetching the file again as needed, 1 to 3600."),
        QStringLiteral("SECONDS")};

    const QCommandLineOption streams{
        QStringLiteral("streams"),
        QStringLiteral("Downloads over this many connections at once, each fetching its own "
                       "part of the file, 1 to 16."),
        QStringLiteral("N")};

    // In the order the help lists them.
    void AddTo(QCommandLineParser& parser) const
    {
        // The help text lists the options in this order; the history's options are added
        // afterwards in ParseRunOptions, so they come after these.
        for (const QCommandLineOption* pOption :
             {&help,      &version,     &run,           &rows,     &isp,     &pingCount,
              &noDial,    &keepGoing,   &format,        &noLog,    &config,  &maxTime,
              &ipv4,      &ipv6,        &interfaceName, &duration, &streams, &list,
              &csvHeader, &metricsFile, &pushMetrics,   &instance, &paths})
            parser.addOption(*pOption);
    }
};

// --list and what it takes: only where the configuration is and how to write it matter.
bool ParseList(const QCommandLineParser& parser, const COptions& o, CRunOptions& options,
               std::string& strError)
{
    // Any option besides --list, --config and --format is refused, --run included.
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
    // The format has just been checked, so anything other than json, an unset --format among them,
    // means text.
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
    // Both given together is a usage error rather than a case where one of them wins.
    if (parser.isSet(o.ipv4) && parser.isSet(o.ipv6)) {
        strError = "--ipv4 and --ipv6 exclude each other";
        return false;
    }
    // Kept as the strings "4" and "6" because PlanRun writes them into the configuration as
    // ISP_KEY_IPVERSION values.
    if (parser.isSet(o.ipv4))
        options.optIpVersion = "4";
    else if (parser.isSet(o.ipv6))
        options.optIpVersion = "6";
    if (parser.isSet(o.interfaceName)) {
        const std::string strInterface = parser.value(o.interfaceName).toStdString();
        CIpBinding binding;
        std::string strWhyNot;
        // The binding is looked up now only to refuse a name that cannot be used; the result is
        // dropped and only the name is kept.
        if (!FindBinding(strInterface, binding, strWhyNot)) {
            strError = "--interface: " + QuotedMessageText(strInterface) + ": " + strWhyNot;
            return false;
        }
        options.optInterface = strInterface;
    }
    // The duration and the stream count share ParseWholeNumber, bounded by DURATION_MAX and
    // STREAMS_MAX.
    if (parser.isSet(o.duration)) {
        int nSeconds = 0;
        if (!ParseWholeNumber("duration", parser.value(o.duration), 1, DURATION_MAX, nSeconds,
                              strError))
            return false;
        options.optDuration = nSeconds;
    }
    if (parser.isSet(o.streams)) {
        int nStreams = 0;
        if (!ParseWholeNumber("streams", parser.value(o.streams), 1, STREAMS_MAX, nStreams,
                              strError))
            return false;
        options.optStreams = nStreams;
    }
    return true;
}

// The values of --run's options.
bool ParseRun(const QCommandLineParser& parser, const COptions& o, CRunOptions& options,
              std::string& strError)
{
    // Options that are not given stay empty, so PlanRun falls back to the remembered settings;
    // --rows is one of them.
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
    // Written only when given; otherwise nMaxSeconds keeps the value CRunOptions starts with.
    if (parser.isSet(o.maxTime)) {
        int nSeconds = 0;
        if (!ParseWholeNumber("max-time", parser.value(o.maxTime), 1, MAX_TIME_MAX, nSeconds,
                              strError))
            return false;
        options.nMaxSeconds = nSeconds;
    }
    // Unlike --list and --history, --run accepts all four formats.
    if (parser.isSet(o.format)) {
        const QString strFormat = parser.value(o.format);
        if (strFormat == QLatin1String("text")) {
            options.format = EOutputFormat::Text;
        } else if (strFormat == QLatin1String("json")) {
            options.format = EOutputFormat::Json;
        } else if (strFormat == QLatin1String("csv")) {
            options.format = EOutputFormat::Csv;
        } else if (strFormat == QLatin1String("openmetrics")) {
            options.format = EOutputFormat::OpenMetrics;
        } else {
            strError = "--format: " + QuotedMessageText(strFormat.toStdString()) +
                       " is not one of text, json, csv, openmetrics";
            return false;
        }
    }
    // Checked before anything is measured: a cron job learns of a typo at once.
    if (parser.isSet(o.metricsFile)) {
        const std::string strPath = parser.value(o.metricsFile).toStdString();
        // CheckReplaceable's message passes through MessageText before the option name is put in
        // front of it.
        if (!CheckReplaceable(strPath, strError)) {
            strError = "--metrics-file: " + MessageText(strError);
            return false;
        }
        options.optMetricsFile = strPath;
    }
    if (parser.isSet(o.pushMetrics)) {
        const std::string strUrl = parser.value(o.pushMetrics).toStdString();
        if (!CheckPushgatewayUrl(strUrl, strError)) {
            strError = "--push-metrics: " + MessageText(strError);
            return false;
        }
        options.optPushUrl = strUrl;
    }
    // --instance only makes sense with a push, so given alone it is a usage error, not ignored.
    if (parser.isSet(o.instance)) {
        if (!parser.isSet(o.pushMetrics)) {
            strError = "--instance needs --push-metrics";
            return false;
        }
        options.optInstance = parser.value(o.instance).toStdString();
        // The limit is in bytes of the UTF-8 text, not in characters.
        if (options.optInstance->size() > INSTANCE_MAX) {
            strError = "--instance: " + QuotedMessageText(*options.optInstance) +
                       " is longer than " + std::to_string(INSTANCE_MAX) + " bytes";
            return false;
        }
    }
    if (parser.isSet(o.config))
        options.optConfig = parser.value(o.config).toStdString();
    // The route options are checked last, after every other --run value has passed.
    if (!ParseRoute(parser, o, options, strError))
        return false;
    options.bNoDial = parser.isSet(o.noDial);
    options.bNoLog = parser.isSet(o.noLog);
    options.bKeepGoing = parser.isSet(o.keepGoing);
    // Looked up by name, because --no-history is added with the history's options rather than in
    // COptions.
    options.bNoHistory = parser.isSet(QStringLiteral("no-history"));
    options.mode = CRunOptions::EMode::Run;
    return true;
}

} // namespace

// Builds a fresh parser on each call. The checks run in precedence order, so an earlier mode wins
// over options that a later one would refuse.
CRunOptions ParseRunOptions(const QStringList& args)
{
    CRunOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the line: ping and download tests against the targets of the configuration."));
    const COptions o;
    o.AddTo(parser);
    // The history's options.
    parser.addOptions({
        {QStringLiteral("no-history"), QStringLiteral("Leaves the history alone.")},
        {QStringLiteral("history"),
         QStringLiteral("Prints the recorded runs, oldest first (as the log has them, or with "
                        "--format json or csv as --run prints them), and ends.")},
        {QStringLiteral("since"),
         QStringLiteral("With --history: the runs started at or after WHEN, an ISO 8601 date or "
                        "date and time (local time unless it gives its offset)."),
         QStringLiteral("WHEN")},
        {QStringLiteral("until"),
         QStringLiteral("With --history: the runs started at or before WHEN (a date: to its "
                        "end)."),
         QStringLiteral("WHEN")},
        {QStringLiteral("last"), QStringLiteral("With --history: only the last N of them."),
         QStringLiteral("N")},
        {QStringLiteral("import-log"),
         QStringLiteral("Adds the runs of a results log in this program's format to the "
                        "history, and ends."),
         QStringLiteral("FILE")},
    });

    const auto usage = [&](const std::string& strError) {
        options.mode = CRunOptions::EMode::UsageError;
        options.strError = strError;
        return options;
    };
    // Fails on an unknown option or a missing value. A trailing period of Qt's message is dropped
    // so that the message and the usage line join as one sentence.
    if (!parser.parse(args)) {
        std::string strMessage = MessageText(parser.errorText().toStdString());
        if (!strMessage.empty() && strMessage.back() == '.')
            strMessage.pop_back();
        return usage(strMessage + "; " + USAGE);
    }
    // Help and version answer before any other check, so "--help --bogus-value" still prints help
    // as long as the parse itself succeeded.
    if (parser.isSet(o.help)) {
        options.mode = CRunOptions::EMode::Help;
        options.strHelp = parser.helpText().toStdString();
        return options;
    }
    if (parser.isSet(o.version)) {
        options.mode = CRunOptions::EMode::Version;
        return options;
    }
    // The command line takes no bare words; the first one is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return usage("unexpected argument " +
                     QuotedMessageText(parser.positionalArguments().first().toStdString()));
    // Each option once: a second value would silently win over the first.
    for (const QString& strName : parser.optionNames())
        if (parser.optionNames().count(strName) > 1)
            return usage("--" + MessageText(strName.toStdString()) + " is given more than once");

    // --csv-header alone: any other option, even --format, is refused.
    if (parser.isSet(o.csvHeader)) {
        if (parser.optionNames().size() > 1)
            return usage("--csv-header takes no other option");
        options.mode = CRunOptions::EMode::CsvHeader;
        return options;
    }
    std::string strError;
    // --list outranks --paths, --history and --run, so "--list --run" is refused by ParseList.
    if (parser.isSet(o.list))
        return ParseList(parser, o, options, strError) ? options : usage(strError);
    // Only --config may go with --paths, because the configuration's path is the one entry it can
    // change.
    if (parser.isSet(o.paths)) {
        for (const QString& strName : parser.optionNames())
            if (strName != QLatin1String("paths") && strName != QLatin1String("config"))
                return usage("--paths takes only --config");
        if (parser.isSet(o.config))
            options.optConfig = parser.value(o.config).toStdString();
        options.mode = CRunOptions::EMode::Paths;
        return options;
    }
    // Both --history and --import-log go to ParseHistoryOptions, which checks --import-log first.
    if (parser.isSet(QStringLiteral("history")) || parser.isSet(QStringLiteral("import-log")))
        return ParseHistoryOptions(parser, options);
    // History filters without --history are caught here, before the --run check, so the message
    // names what they need.
    for (const char* pszOption : {"since", "until", "last"})
        if (parser.isSet(QLatin1String(pszOption)))
            return usage(std::string("--") + pszOption + " needs --history");
    // Whatever option is left now needs --run: for example, "--rows isp-ping" alone gives "--rows
    // needs --run".
    if (!parser.isSet(o.run)) {
        const QString strFirst = parser.optionNames().value(0);
        return usage("--" + MessageText(strFirst.toStdString()) + " needs --run");
    }
    // ParseRun fills the options in place; on failure the usage lambda replaces the mode and keeps
    // its message.
    return ParseRun(parser, o, options, strError) ? options : usage(strError);
}
