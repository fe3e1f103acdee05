/*
 * Shows stored measurements for a chosen time range as a pair of charts per target plus a table
 * sortable by any column, and keeps them current while the dialog is open. The constructor builds
 * the controls, starts a poll timer and asks for a first load. Load reads the database on a pool
 * thread and posts a CLoad back to the UI thread, where ShowLoad applies it only if the window's
 * generation still matches and something was read. The result moves into m_points, which the table
 * model reads through a pointer and the charts' tool tips read through pointers to its elements.
 * Changing the range bumps the generation, so a read still running is dropped and a new one
 * started; export and chart saving act on the span shown.
 */
#include "gui/history/HistoryWnd.h"

#include "core/platform/Types.h"
#include "core/platform/UserServices.h"
#include "core/run/RunPlan.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace {

// The combo box items are added in this order, so a combo index is an index here: index 1 is Week,
// and SetRange finds an index with std::find.
const EHistoryRange RANGES[] = {EHistoryRange::Day, EHistoryRange::Week, EHistoryRange::Month,
                                EHistoryRange::Year, EHistoryRange::All};
// Points a chart keeps per pixel of its width, at most (a bucket's lowest and highest).
constexpr int POINTS_PER_PIXEL = 2;
// The plot's width assumed before the chart is laid out.
constexpr int CHART_WIDTH_PX = 800;

// Converts milliseconds since the epoch to local time before formatting.
QString LocalTime(std::int64_t nMs, const QString& strFormat)
{
    return QDateTime::fromMSecsSinceEpoch(nMs).toString(strFormat);
}

// Skipped shares the "Error" text, as would any value outside the listed enumerators.
QString StatusText(EMeasurementStatus status)
{
    switch (status) {
    case EMeasurementStatus::Ok:
        return QStringLiteral("OK");
    case EMeasurementStatus::Cancelled:
        return QStringLiteral("Cancelled");
    case EMeasurementStatus::Error:
    case EMeasurementStatus::Skipped:
        break;
    }
    return QStringLiteral("Error");
}

// What a point's tool tip says: when, what, and its figures or its error.
QString PointTip(const CHistoryPoint& point)
{
    // The tip reads "time\nsection, row: " followed by the figures when the point is OK, otherwise
    // by the status and, if any, ": " and the error, e.g. "...: Cancelled: timed out".
    QString strTip = LocalTime(point.nStartedMs, QStringLiteral("ddd d MMM yyyy HH:mm:ss")) +
                     QStringLiteral("\n") + QString::fromStdString(point.strSection) +
                     QStringLiteral(", ") + QLatin1String(RowName(point.nRow)) +
                     QStringLiteral(": ");
    if (point.IsOk())
        return strTip + QString::fromStdString(FormatPointFigures(point));
    strTip += StatusText(point.status);
    if (!point.strError.empty())
        strTip += QStringLiteral(": ") + QString::fromStdString(point.strError);
    return strTip;
}

// The time axis' labels and ticks for the span: finer for a short one, short enough that each
// stays whole.
std::pair<QString, int> AxisFormat(const CHistorySpan& span)
{
    // daysTo counts whole days between the ends. A 30-day month gives 30, which is past 8 but
    // within 62, so labels are "d MMM" with 6 ticks; a span of three years or less than 1098 days
    // gets "MMM yy".
    const qint64 nDays = span.from.daysTo(span.until);
    if (nDays <= 1)
        return {QStringLiteral("HH:mm"), 7};
    if (nDays <= 8)
        return {QStringLiteral("ddd d"), 8};
    if (nDays <= 62)
        return {QStringLiteral("d MMM"), 6};
    if (nDays <= 3 * 366)
        return {QStringLiteral("MMM yy"), 7};
    return {QStringLiteral("yyyy"), 6};
}

std::vector<CChartPoint> Decimated(const std::vector<CChartPoint>& points, const CHistorySpan& span)
{
    // Passes 800 buckets over the span's milliseconds; keeping a bucket's lowest and highest point
    // gives at most two points per pixel of the assumed 800-pixel plot.
    return DecimateMinMax(points, static_cast<double>(span.from.toMSecsSinceEpoch()),
                          static_cast<double>(span.until.toMSecsSinceEpoch()),
                          CHART_WIDTH_PX * POINTS_PER_PIXEL / 2);
}

// Builds the whole list first so the series takes all its points in one replace call.
void Fill(QXYSeries* pSeries, const std::vector<CChartPoint>& points)
{
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(points.size()));
    for (const CChartPoint& point : points)
        list.append(QPointF(point.x, point.y));
    pSeries->replace(list);
}

// The measurement nearest in time to x among the points of a chart.
const CHistoryPoint* Nearest(const std::vector<const CHistoryPoint*>& points, double x)
{
    // Requires points sorted by start time. lower_bound finds the first one not earlier than x;
    // the loop then compares it with the one before. For times 10, 20, 30 and x = 24, it is 30 and
    // the other candidate 20, and 20 wins at distance 4 against 6. An empty list yields null.
    const auto it =
        std::lower_bound(points.begin(), points.end(), x, [](const CHistoryPoint* p, double dblX) {
            return static_cast<double>(p->nStartedMs) < dblX;
        });
    const CHistoryPoint* pBest = nullptr;
    // At the start of the list both candidates are the same iterator; an end iterator is skipped.
    for (auto i : {it, it == points.begin() ? it : it - 1})
        if (i != points.end() &&
            (!pBest || std::abs((*i)->nStartedMs - x) < std::abs(pBest->nStartedMs - x)))
            pBest = *i;
    return pBest;
}

} // namespace

// The table's model: one line per measurement, sorted by any column.
class CHistoryTableModel : public QAbstractTableModel
{
public:
    // ColumnCount is the number of columns, not a column; NAMES and Text follow this order.
    enum EColumn { Time, Row, Section, Status, Figures, Error, ColumnCount };

    // Keeps only a pointer, so the vector must outlive the model's use of it; the window passes
    // its own m_points. The order is reset to 0..n-1, then the last requested sort is applied
    // again. pPoints must not be null.
    void SetPoints(const std::vector<CHistoryPoint>* pPoints)
    {
        beginResetModel();
        m_pPoints = pPoints;
        m_order.resize(pPoints->size());
        std::iota(m_order.begin(), m_order.end(), size_t{0});
        endResetModel();
        if (m_nSortColumn >= 0)
            sort(m_nSortColumn, m_sortOrder);
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // The table is flat: no row has children, and there are no rows before the first
        // SetPoints.
        return parent.isValid() || !m_pPoints ? 0 : static_cast<int>(m_order.size());
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : ColumnCount;
    }

    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override
    {
        static const char* const NAMES[] = {"Time", "Row", "Section", "Status", "Figures", "Error"};
        if (orientation == Qt::Horizontal && nRole == Qt::DisplayRole && nSection >= 0 &&
            nSection < ColumnCount)
            return QString::fromLatin1(NAMES[nSection]);
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    }

    QVariant data(const QModelIndex& index, int nRole) const override
    {
        if (!index.isValid() || nRole != Qt::DisplayRole)
            return QVariant();
        // The view's row goes through m_order to the point's index in the vector.
        return Text((*m_pPoints)[m_order[static_cast<size_t>(index.row())]], index.column());
    }

    void sort(int nColumn, Qt::SortOrder order) override
    {
        // The column and order are stored even without points, so a sort asked for before the
        // first load (as at 502) is applied by SetPoints.
        m_nSortColumn = nColumn;
        m_sortOrder = order;
        if (!m_pPoints)
            return;
        const auto& points = *m_pPoints;
        // Compares indexes into the points; unknown columns compare equal, leaving the order as it
        // was.
        const auto less = [&](size_t a, size_t b) {
            const CHistoryPoint& pa = points[a];
            const CHistoryPoint& pb = points[b];
            switch (nColumn) {
            case Time:
                return pa.nStartedMs < pb.nStartedMs;
            case Row:
                return pa.nRow < pb.nRow;
            case Section:
                return pa.strSection < pb.strSection;
            case Status:
                return pa.status < pb.status;
            case Error:
                return pa.strError < pb.strError;
            // The tuple compares bPing first, so ascending puts downloads (false) before pings,
            // then orders each kind by its own figure.
            case Figures:
                // Downloads by rate, pings by round trip.
                return std::make_tuple(pa.bPing, pa.bPing ? pa.dblAvgMs : pa.dblMbit) <
                       std::make_tuple(pb.bPing, pb.bPing ? pb.dblAvgMs : pb.dblMbit);
            default:
                return false;
            }
        };
        // These signals tell attached views that rows changed place but not number.
        emit layoutAboutToBeChanged();
        // Stable, so equal keys keep the previous order; descending swaps the arguments instead of
        // reversing the result, which keeps ties stable in that direction too.
        std::stable_sort(m_order.begin(), m_order.end(), [&](size_t a, size_t b) {
            return order == Qt::AscendingOrder ? less(a, b) : less(b, a);
        });
        emit layoutChanged();
    }

    // Static, used by data for display text, one case per column.
    static QString Text(const CHistoryPoint& point, int nColumn)
    {
        switch (nColumn) {
        case Time:
            return LocalTime(point.nStartedMs, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case Row:
            return QLatin1String(RowName(point.nRow));
        case Section:
            return QString::fromStdString(point.strSection);
        case Status:
            return StatusText(point.status);
        case Figures:
            return QString::fromStdString(FormatPointFigures(point));
        case Error:
            return QString::fromStdString(point.strError);
        default:
            return QString();
        }
    }

private:
    // Not owned; set by SetPoints to the window's vector.
    const std::vector<CHistoryPoint>* m_pPoints = nullptr;
    // A permutation of indexes into the points: view row i shows point m_order[i].
    std::vector<size_t> m_order;
    // -1 until the view first asks for a sort.
    int m_nSortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// One background read's result, handed from the pool thread to the UI thread. nGeneration is the
// window's generation when the read started, nMark the database change mark seen, and bRead false
// when the mark had not changed and nothing was read.
struct CHistoryWnd::CLoad
{
    int nGeneration = 0;
    std::int64_t nMark = 0;
    bool bRead = false;
    CHistorySpan span;
    std::vector<CHistoryPoint> points;
    std::string strError;
};

// The poll timer's loads are not forced and read only when the database change mark differs from
// the one last shown; the first load is forced.
CHistoryWnd::CHistoryWnd(std::string strDbPath, QWidget* pParent)
    : QDialog(pParent), m_strDbPath(std::move(strDbPath))
{
    CreateControls();
    m_pPoll = new QTimer(this);
    m_pPoll->setInterval(POLL_MS);
    connect(m_pPoll, &QTimer::timeout, this, [this] { Load(false); });
    m_pPoll->start();
    Load(true);
}

CHistoryWnd::~CHistoryWnd() = default;

void CHistoryWnd::CreateControls()
{
    setWindowTitle(QStringLiteral("Qordal History"));
    setSizeGripEnabled(true);

    m_pRange = new QComboBox;
    m_pRange->setObjectName(QStringLiteral("range"));
    m_pRange->setAccessibleName(QStringLiteral("Range"));
    for (EHistoryRange range : RANGES)
        m_pRange->addItem(QString::fromLatin1(HistoryRangeName(range)));
    // Set before the connections at the end of this method, so it starts no load.
    m_pRange->setCurrentIndex(1); // Week
    auto* pRangeLabel = new QLabel(QStringLiteral("&Range:"));
    pRangeLabel->setBuddy(m_pRange);
    m_pBack = new QPushButton(QStringLiteral("< &Back"));
    m_pBack->setObjectName(QStringLiteral("back"));
    m_pBack->setAccessibleName(QStringLiteral("Back one range"));
    m_pForth = new QPushButton(QStringLiteral("&Forth >"));
    m_pForth->setObjectName(QStringLiteral("forth"));
    m_pForth->setAccessibleName(QStringLiteral("Forth one range"));
    m_pSpanLabel = new QLabel;
    m_pSpanLabel->setObjectName(QStringLiteral("span"));
    m_pSpanLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* pTop = new QHBoxLayout;
    pTop->addWidget(pRangeLabel);
    pTop->addWidget(m_pRange);
    pTop->addWidget(m_pBack);
    pTop->addWidget(m_pForth);
    pTop->addWidget(m_pSpanLabel, 1);

    m_pCharts = new QWidget;
    m_pCharts->setObjectName(QStringLiteral("charts"));
    m_pChartsLayout = new QVBoxLayout(m_pCharts);
    m_pScroll = new QScrollArea;
    m_pScroll->setWidgetResizable(true);
    m_pScroll->setWidget(m_pCharts);
    m_pScroll->setAccessibleName(QStringLiteral("Charts"));

    // Created without a parent and then parented to the window, which deletes it.
    m_pModel = new CHistoryTableModel;
    m_pModel->setParent(this);
    m_pTable = new QTableView;
    m_pTable->setObjectName(QStringLiteral("runs"));
    m_pTable->setAccessibleName(QStringLiteral("Runs"));
    m_pTable->setModel(m_pModel);
    m_pTable->setSortingEnabled(true);
    // Newest first; the model stores this sort and applies it once points arrive.
    m_pTable->sortByColumn(CHistoryTableModel::Time, Qt::DescendingOrder);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setTabKeyNavigation(false);
    m_pTable->verticalHeader()->hide();
    // Rows of one height, so a table of a hundred thousand lines lays out at once.
    m_pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Six pixels of padding above the text height.
    m_pTable->verticalHeader()->setDefaultSectionSize(m_pTable->fontMetrics().height() + 6);
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Widths are in widths of the digit 0; the Time column's 21 fits "yyyy-MM-dd HH:mm:ss" (19
    // characters). The last column, Error, stretches instead.
    const int nChar = m_pTable->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (const auto& [nColumn, nChars] : {std::pair{0, 21}, {1, 16}, {2, 14}, {3, 11}, {4, 32}})
        m_pTable->setColumnWidth(nColumn, nChars * nChar);

    auto* pSplitter = new QSplitter(Qt::Vertical);
    pSplitter->addWidget(m_pScroll);
    pSplitter->addWidget(m_pTable);
    pSplitter->setStretchFactor(0, 3);
    pSplitter->setStretchFactor(1, 1);
    // The charts first: a target's pair whole, the table below them a few lines high.
    pSplitter->setSizes({fontMetrics().height() * 22, fontMetrics().height() * 9});
    pSplitter->setChildrenCollapsible(false);

    m_pStatus = new QLabel;
    m_pStatus->setObjectName(QStringLiteral("status"));
    m_pStatus->setWordWrap(true);
    m_pStatus->hide();

    auto* pButtons = new QDialogButtonBox;
    auto* pExport =
        pButtons->addButton(QStringLiteral("&Export CSV..."), QDialogButtonBox::ActionRole);
    pExport->setObjectName(QStringLiteral("export"));
    auto* pSave =
        pButtons->addButton(QStringLiteral("&Save chart..."), QDialogButtonBox::ActionRole);
    pSave->setObjectName(QStringLiteral("save"));
    pButtons->addButton(QDialogButtonBox::Close);
    // Not default buttons, so Enter in the dialog does not start an export or a save.
    for (QPushButton* pButton : {pExport, pSave})
        pButton->setAutoDefault(false);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(m_pStatus);
    pLayout->addWidget(pSplitter, 1);
    pLayout->addWidget(pButtons);
    resize(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 120, fontMetrics().height() * 45);

    // m_nSteps counts ranges back from now: a new range starts at 0, Back adds one, Forth takes
    // one off but not below 0.
    connect(m_pRange, &QComboBox::currentIndexChanged, this, [this] { SetRange(Range(), 0); });
    connect(m_pBack, &QPushButton::clicked, this, [this] { SetRange(Range(), m_nSteps + 1); });
    connect(m_pForth, &QPushButton::clicked, this,
            [this] { SetRange(Range(), std::max(0, m_nSteps - 1)); });
    connect(pExport, &QPushButton::clicked, this, &CHistoryWnd::OnExportCsv);
    connect(pSave, &QPushButton::clicked, this, &CHistoryWnd::OnSaveChart);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

EHistoryRange CHistoryWnd::Range() const
{
    // Clamped so an index of -1 or past the end still maps to a range, Day or All.
    return RANGES[std::clamp(m_pRange->currentIndex(), 0, static_cast<int>(std::size(RANGES)) - 1)];
}

// Steps are forced to 0 for All and to no less than 0 otherwise. The blocker stops the combo's
// change signal from calling SetRange again. Back is off for All and Forth is off at the present.
// The generation bump makes any read in flight stale; if one is running, Load only marks a pending
// load and ShowLoad starts it.
void CHistoryWnd::SetRange(EHistoryRange range, int nSteps)
{
    const int nIndex = static_cast<int>(std::find(std::begin(RANGES), std::end(RANGES), range) -
                                        std::begin(RANGES));
    m_nSteps = range == EHistoryRange::All ? 0 : std::max(0, nSteps);
    if (m_pRange->currentIndex() != nIndex) {
        const QSignalBlocker block(m_pRange);
        m_pRange->setCurrentIndex(nIndex);
    }
    m_pBack->setEnabled(range != EHistoryRange::All);
    m_pForth->setEnabled(m_nSteps > 0);
    ++m_nGeneration;
    Load(true);
}

// A forced load passes -2 as the last-seen mark, so the read happens unless the database reports
// that same value; a poll passes the mark last shown, so an unchanged database is not read again.
void CHistoryWnd::Load(bool bForce)
{
    if (m_bLoading) {
        // One read at a time: the next one starts when this one is shown.
        m_bLoadPending = m_bLoadPending || bForce;
        return;
    }
    m_bLoading = true;
    const EHistoryRange range = Range();
    const int nSteps = m_nSteps;
    const int nGeneration = m_nGeneration;
    const std::int64_t nMark = bForce ? -2 : m_nMark;
    // The task captures copies of the settings and a guarded pointer, not this, so a window closed
    // before the result arrives is not touched.
    QPointer<CHistoryWnd> self(this);
    QThreadPool::globalInstance()->start(
        [self, strDbPath = m_strDbPath, range, nSteps, nGeneration, nMark] {
            auto pLoad = std::make_shared<CLoad>();
            pLoad->nGeneration = nGeneration;
            // The mark is taken before the points are read.
            pLoad->nMark = HistoryChangeMark(strDbPath);
            if (pLoad->nMark != nMark) {
                pLoad->bRead = true;
                // For All the first stored start time lets the span begin there; -1 otherwise.
                const std::int64_t nFirst =
                    range == EHistoryRange::All ? HistoryFirstStartMs(strDbPath) : -1;
                pLoad->span = HistoryRangeSpan(range, QDateTime::currentDateTime(), nSteps, nFirst);
                ReadHistoryPoints(strDbPath, pLoad->span.from.toMSecsSinceEpoch(),
                                  pLoad->span.until.toMSecsSinceEpoch(), pLoad->points,
                                  pLoad->strError);
            }
            // The window is only ever deleted on the UI thread, where this runs.
            QMetaObject::invokeMethod(
                qApp,
                [self, pLoad] {
                    // Null when the window was destroyed while the read ran.
                    if (self)
                        self->ShowLoad(*pLoad);
                },
                Qt::QueuedConnection);
        });
}

void CHistoryWnd::ShowLoad(CLoad& load)
{
    // Cleared first so the Load call below can start.
    m_bLoading = false;
    if (load.nGeneration == m_nGeneration && load.bRead) {
        // After an error the mark becomes -2, so the next poll reads again rather than treating
        // the database as unchanged.
        m_nMark = load.strError.empty() ? load.nMark : -2;
        m_span = load.span;
        m_points = std::move(load.points);
        m_pStatus->setText(QString::fromStdString(load.strError));
        m_pStatus->setVisible(!load.strError.empty());
        const QString strFormat = QStringLiteral("ddd d MMM yyyy HH:mm");
        m_pSpanLabel->setText(m_span.from.toString(strFormat) + QStringLiteral(" to ") +
                              m_span.until.toString(strFormat));
        // Both the model and the rebuilt charts point into m_points, so they are refreshed only
        // after it holds the new points.
        m_pModel->SetPoints(&m_points);
        RebuildCharts();
        ++m_nLoadsShown;
    }
    // Reloads when a request waited for this read, or when the range changed while it ran and its
    // result was not shown.
    if (m_bLoadPending || load.nGeneration != m_nGeneration) {
        m_bLoadPending = false;
        Load(true);
    }
}

void CHistoryWnd::RebuildCharts()
{
    // Deletes the old target boxes with their charts, and the stretch item, which has no widget.
    while (QLayoutItem* pItem = m_pChartsLayout->takeAt(0)) {
        delete pItem->widget();
        delete pItem;
    }
    const std::vector<std::string> sections = HistorySections(m_points);
    if (sections.empty()) {
        auto* pEmpty = new QLabel(QStringLiteral("No runs in this range."));
        pEmpty->setObjectName(QStringLiteral("empty"));
        m_pChartsLayout->addWidget(pEmpty);
    }
    // One group box per section with points.
    for (const std::string& strSection : sections)
        m_pChartsLayout->addWidget(NewTargetCharts(strSection));
    // Keeps the charts at the top of the scroll area when they are short.
    m_pChartsLayout->addStretch(1);
}

// Builds one target's box: a summary line, then download and ping charts side by side.
QWidget* CHistoryWnd::NewTargetCharts(const std::string& strSection)
{
    const QString strName = QString::fromStdString(strSection);
    auto* pBox = new QGroupBox(strName);
    pBox->setObjectName(QStringLiteral("target"));
    auto* pSummary = new QLabel(
        QString::fromStdString(FormatTargetSummary(SummarizeTarget(m_points, strSection))));
    pSummary->setObjectName(QStringLiteral("summary"));
    pSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The target's measurements by kind, in time order, for the tool tips.
    auto pDownloads = std::make_shared<std::vector<const CHistoryPoint*>>();
    // Shared so the hover handlers keep the lists alive for as long as their connections last.
    auto pPings = std::make_shared<std::vector<const CHistoryPoint*>>();
    std::vector<CChartPoint> rates, avg, low, high, rateFailures, pingMarks;
    double dblTopMbit = 0.0;
    double dblTopMs = 0.0;
    for (const CHistoryPoint& point : m_points) {
        if (point.strSection != strSection)
            continue;
        // The time in milliseconds since the epoch is the x value of every series.
        const auto x = static_cast<double>(point.nStartedMs);
        (point.bPing ? pPings : pDownloads)->push_back(&point);
        if (point.bPing) {
            if (point.IsOk()) {
                avg.push_back({x, point.dblAvgMs});
                low.push_back({x, point.dblMinMs});
                high.push_back({x, point.dblMaxMs});
                dblTopMs = std::max(dblTopMs, point.dblMaxMs);
            }
            // A ping is marked at 0 when it failed or lost any packet; an OK ping with 9 of 10
            // replies gets both its line points and a mark.
            if (!point.IsOk() || point.nReceived < point.nSent)
                pingMarks.push_back({x, 0.0});
        } else if (point.IsOk()) {
            rates.push_back({x, point.dblMbit});
            dblTopMbit = std::max(dblTopMbit, point.dblMbit);
        } else {
            rateFailures.push_back({x, 0.0});
        }
    }

    // The window background's lightness is 0 to 255, so under 128 counts as dark.
    const bool bDark = palette().color(QPalette::Window).lightness() < 128;
    // Returns the chart, its view and an attach function that adds a series to the chart, binds it
    // to both axes and hooks its hover tip.
    const auto newChart = [&](const QString& strTitle, const QString& strUnit, double dblTop,
                              const std::vector<const CHistoryPoint*>* pPoints,
                              const std::shared_ptr<std::vector<const CHistoryPoint*>>& keep) {
        auto* pChart = new QChart;
        pChart->setTheme(bDark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
        pChart->setTitle(strTitle);
        pChart->legend()->setAlignment(Qt::AlignBottom);
        // The legend shows the marks' shape, so they are told apart by more than colour.
        pChart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
        pChart->setMargins(QMargins(4, 4, 4, 4));
        auto* pTime = new QDateTimeAxis;
        const auto [strFormat, nTicks] = AxisFormat(m_span);
        pTime->setFormat(strFormat);
        pTime->setRange(m_span.from, m_span.until);
        pTime->setTickCount(nTicks);
        pChart->addAxis(pTime, Qt::AlignBottom);
        auto* pValue = new QValueAxis;
        // Ten per cent headroom above the highest value; with no OK points the top is 0 and the
        // axis spans 0 to 1. setMin keeps 0 as the bottom after nice numbers.
        pValue->setRange(0.0, dblTop > 0.0 ? dblTop * 1.1 : 1.0);
        pValue->applyNiceNumbers();
        pValue->setMin(0.0);
        pValue->setTitleText(strUnit);
        pValue->setLabelFormat(QStringLiteral("%g"));
        pChart->addAxis(pValue, Qt::AlignLeft);
        auto* pView = new QChartView(pChart);
        pView->setRenderHint(QPainter::Antialiasing);
        pView->setMinimumHeight(fontMetrics().height() * 14);
        pView->setAccessibleName(strTitle + QStringLiteral(", ") + strName);
        pView->setFocusPolicy(Qt::NoFocus);
        const auto attach = [pChart, pTime, pValue, pView, pPoints, keep](QXYSeries* pSeries) {
            pChart->addSeries(pSeries);
            pSeries->attachAxis(pTime);
            pSeries->attachAxis(pValue);
            // Hovering a point shows the measurement nearest in time, in full.
            QObject::connect(pSeries, &QXYSeries::hovered, pView,
                             [pView, pPoints, keep](const QPointF& point, bool bState) {
                                 // The tip comes from the target's full list, not the decimated
                                 // series, so it shows a real measurement.
                                 const CHistoryPoint* pNear = Nearest(*pPoints, point.x());
                                 if (bState && pNear)
                                     QToolTip::showText(QCursor::pos(), PointTip(*pNear), pView);
                                 else
                                     QToolTip::hideText();
                             });
        };
        return std::make_tuple(pChart, pView, attach);
    };
    const auto failureSeries = [](const QString& strName, const std::vector<CChartPoint>& points) {
        // Red, and a triangle with its own legend entry: not told by colour alone.
        auto* pMarks = new QScatterSeries;
        pMarks->setName(strName);
        pMarks->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
        pMarks->setMarkerSize(11.0);
        pMarks->setColor(QColor(0xd0, 0x10, 0x10));
        pMarks->setBorderColor(QColor(0x60, 0, 0));
        Fill(pMarks, points);
        return pMarks;
    };

    const auto lineSeries = [this](const QString& strName, const std::vector<CChartPoint>& points) {
        auto* pLine = new QLineSeries;
        pLine->setName(strName);
        // Single runs are dots; a line of many needs none.
        pLine->setPointsVisible(points.size() < 200);
        Fill(pLine, Decimated(points, m_span));
        return pLine;
    };

    // The rate chart itself is not used after this.
    [[maybe_unused]] auto [pRateChart, pRateView, attachRate] =
        newChart(QStringLiteral("Download"), QStringLiteral("Mbit/s"), dblTopMbit, pDownloads.get(),
                 pDownloads);
    attachRate(lineSeries(QStringLiteral("Average rate"), rates));
    attachRate(
        failureSeries(QStringLiteral("Failed or cancelled"), Decimated(rateFailures, m_span)));

    auto [pPingChart, pPingView, attachPing] =
        newChart(QStringLiteral("Ping"), QStringLiteral("ms"), dblTopMs, pPings.get(), pPings);
    // Parented to the chart but not added as series: the area series uses them as its upper and
    // lower edges.
    auto* pHigh = new QLineSeries(pPingChart);
    Fill(pHigh, Decimated(high, m_span));
    auto* pLow = new QLineSeries(pPingChart);
    Fill(pLow, Decimated(low, m_span));
    auto* pBand = new QAreaSeries(pHigh, pLow);
    pBand->setName(QStringLiteral("Min to max"));
    QColor band = bDark ? QColor(0x60, 0x90, 0xd0) : QColor(0x90, 0xb0, 0xe0);
    band.setAlpha(110);
    pBand->setBrush(band);
    // A thin edge of its own colour, which the legend shows too.
    pBand->setPen(QPen(band.darker(160), 1));
    pPingChart->addSeries(pBand);
    // Attached to the axes newChart created; not through attach, so the band has no hover tip.
    for (QAbstractAxis* pAxis : pPingChart->axes())
        pBand->attachAxis(pAxis);
    attachPing(lineSeries(QStringLiteral("Average"), avg));
    attachPing(
        failureSeries(QStringLiteral("Lost, failed or cancelled"), Decimated(pingMarks, m_span)));

    auto* pChartsRow = new QHBoxLayout;
    pChartsRow->addWidget(pRateView);
    pChartsRow->addWidget(pPingView);
    auto* pBoxLayout = new QVBoxLayout(pBox);
    pBoxLayout->addWidget(pSummary);
    pBoxLayout->addLayout(pChartsRow);
    return pBox;
}

// Exports from the database over the span shown, not from m_points. An empty path means the user
// cancelled.
void CHistoryWnd::OnExportCsv()
{
    const std::string strPath = UserServices().AskSaveFileName(
        this, "Export CSV", "qordal-history.csv", "CSV files (*.csv);;All files (*)");
    if (strPath.empty())
        return;
    std::string strCsv;
    std::string strError;
    if (ExportHistoryCsv(m_strDbPath, m_span.from.toMSecsSinceEpoch(),
                         m_span.until.toMSecsSinceEpoch(), strCsv, strError)) {
        QSaveFile file(QString::fromStdString(strPath));
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves any old file in place.
        if (file.open(QIODevice::WriteOnly) &&
            file.write(strCsv.data(), static_cast<qint64>(strCsv.size())) ==
                static_cast<qint64>(strCsv.size()) &&
            file.commit())
            return;
        // Reached only when writing failed; an export failure keeps the error ExportHistoryCsv
        // gave.
        strError = "Cannot write " + strPath + ": " + file.errorString().toStdString();
    }
    UserServices().MessageBox(this, strError, MB_OK | MB_ICONEXCLAMATION);
}

void CHistoryWnd::OnSaveChart()
{
    const std::string strPath = UserServices().AskSaveFileName(
        this, "Save chart", "qordal-history.png", "PNG images (*.png)");
    if (strPath.empty())
        return;
    // The charts of every target, as they are laid out now.
    if (!m_pCharts->grab().save(QString::fromStdString(strPath), "PNG"))
        UserServices().MessageBox(this, "Cannot write " + strPath, MB_OK | MB_ICONEXCLAMATION);
}
