/*
 * Builds the start page and fills its cards with activity bars, two pies, totals, the therapist's
 * note and messages. The constructor lays out the widgets and connects the signals, while the note
 * and the counts are read once the page is shown. Counts reach showCounts by two ways:
 * refreshCounts computes them in one go, and recount works in timer slices so that the page stays
 * responsive while the index changes. Both need a therapist and a ready PracticeIndex; until the
 * index is ready the page shows placeholders. Messages pass from the therapist's list through a
 * filter model into one cell widget per row. When the user data is swapped, links to the old
 * records are dropped first and made again afterwards.
 */
#include "shell/DashboardViewController.h"

#include "account/NewsTableCell.h"
#include "account/WebNotification.h"
#include "account/WebNotifications.h"
#include "controls/DayBarChart.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/PracticeIndex.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/DashboardStatistics.h"
#include "shell/NewsListModel.h"
#include "shell/Theme.h"
#include "store/Context.h"
#include "store/ManagedObject.h"

#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QFrame>
#include <QGraphicsTextItem>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLegend>
#include <QListView>
#include <QLocale>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

// Held through a pointer so that the header can do with a forward declaration of ActivityDay. The
// position of a day in the list is also the position of its bar, which selectDay relies on.
struct DashboardViewController::Days
{
    QList<DashboardStatistics::ActivityDay> days;
};

namespace {

// The accent of the charts: the desktop's highlight colour at 0.9.
QColor accent(const QWidget *w)
{
    // The alpha is given out of 255: 230 / 255 is about 0.9.
    return DayBarChart::accent(w, 230);
}

// Gives back the frame and, through body, its layout with the heading already in it. The frame
// belongs to the parent and the layout to the frame, so a caller only adds its content, using the
// frame as the parent of its widgets.
QFrame *card(const QString &title, QWidget *parent, QVBoxLayout **body)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("role", QStringLiteral("card"));
    *body = new QVBoxLayout(frame);
    auto *heading = new QLabel(title, frame);
    heading->setProperty("role", QStringLiteral("sectionTitle"));
    (*body)->addWidget(heading);
    return frame;
}

// Each message row is as tall as its cell needs at the list's width.
class NewsRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The view is also the delegate's parent, so the plain pointer to it lasts as long as the
    // delegate does.
    explicit NewsRowDelegate(QListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }
    // A row may be measured before showNewsRows has given it a cell; the base class's height
    // serves until then. Cells that wrap their text are asked for their height at the viewport's
    // width, others for their plain size hint.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int width = m_view->viewport()->width();
        const QWidget *cell = m_view->indexWidget(index);
        if (!cell)
            return {width, QStyledItemDelegate::sizeHint(option, index).height()};
        const int height = cell->hasHeightForWidth() ? cell->heightForWidth(width) : cell->sizeHint().height();
        return {width, height};
    }
    // The row's cell draws the message.
    void paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const override {}
    // The view keeps the height it measured earlier, so it has to be told when a row has got its
    // cell. A delegate's signal is raised from here because showNewsRows stands outside the class.
    void resized(const QModelIndex &index) { Q_EMIT sizeHintChanged(index); }

private:
    QListView *m_view;
};

// The view takes ownership of the chart. Background, frame and brush are switched off so that the
// card shows through.
QChartView *chartView(QWidget *parent)
{
    auto *chart = new QChart;
    chart->setBackgroundVisible(false);
    auto *view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(Qt::NoBrush);
    // Small enough that the page fits a laptop screen with the tutorial's
    // panel below it.
    view->setMinimumHeight(150);
    return view;
}

// A pie with its legend beside it. The chart's own legend gets at most 40 %
// of the chart's width and cuts longer labels to that ("Unverrechnet: 3..."
// for 300.000 sessions in a 1280 pixel window): a label takes the width its
// lines need, and the pie, without the chart's margins, the rest.
QChartView *pieWithLegend(QFrame *card, QVBoxLayout *body, QLabel **legend)
{
    QChartView *view = chartView(card);
    view->chart()->legend()->hide();
    view->chart()->setMargins(QMargins());
    *legend = new QLabel(card);
    (*legend)->setTextFormat(Qt::RichText);
    // The stretch of 1 goes to the chart alone, so the label gets the width of its text and the
    // pie what is left. The row has no parent until addLayout hands it to the card's layout.
    auto *row = new QHBoxLayout;
    row->addWidget(view, 1);
    row->addWidget(*legend);
    body->addLayout(row, 1);
    return view;
}

}

DashboardViewController::DashboardViewController(QWidget *parent)
    : QWidget(parent)
    , m_days(std::make_unique<Days>())
{
    // With several pages the one built last wins. Being a QPointer, it turns null by itself when
    // that page is destroyed.
    current = this;
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    grid->setSpacing(Theme::spacingLarge);

    QVBoxLayout *activity = nullptr;
    auto *activityCard = card(QStringLiteral("Aktivität der letzten 20 Tage"), this, &activity);
    TherapistActivity = chartView(activityCard);
    TherapistActivity->setObjectName(QStringLiteral("TherapistActivity"));
    // How many counts the axis can label depends on the chart's height.
    connect(TherapistActivity->chart(), &QChart::plotAreaChanged, this, &DashboardViewController::fitActivityAxis);
    activity->addWidget(TherapistActivity, 1);
    dayLabel = new QLabel(activityCard);
    dayCountsLabel = new QLabel(activityCard);
    dayClientsLabel = new QLabel(activityCard);
    for (QLabel *l : {dayLabel, dayCountsLabel, dayClientsLabel}) {
        l->setProperty("role", QStringLiteral("secondary"));
        activity->addWidget(l);
    }
    // The grid has three columns: the activity spans the first two, the messages fill the third
    // over all three rows, and the pies, totals and note take the cells left.
    grid->addWidget(activityCard, 0, 0, 1, 2);

    QVBoxLayout *clients = nullptr;
    auto *clientsCard = card(QStringLiteral("Klienten"), this, &clients);
    Statistics1 = pieWithLegend(clientsCard, clients, &Statistics1Legend);
    grid->addWidget(clientsCard, 1, 0);
    QVBoxLayout *sessions = nullptr;
    auto *sessionsCard = card(QStringLiteral("Sessions"), this, &sessions);
    Statistics2 = pieWithLegend(sessionsCard, sessions, &Statistics2Legend);
    grid->addWidget(sessionsCard, 1, 1);

    QVBoxLayout *news = nullptr;
    auto *newsCard = card(QStringLiteral("Nachrichten"), this, &news);
    m_news = new NewsListModel(this);
    // The view works on the filter model, so row numbers in showNewsRows and shouldSelectNewsRow
    // count the filtered rows, not those of m_news.
    notificationArrayController = new NewsFilterModel(this);
    notificationArrayController->setSourceModel(m_news);
    newsTableView = new QListView(newsCard);
    newsTableView->setObjectName(QStringLiteral("newsTableView"));
    newsTableView->setModel(notificationArrayController);
    newsTableView->setItemDelegate(new NewsRowDelegate(newsTableView));
    // Without selection or focus in the list, a click is reported by the cell's own activated
    // signal, which showNewsRows connects.
    newsTableView->setSelectionMode(QAbstractItemView::NoSelection);
    newsTableView->setFocusPolicy(Qt::NoFocus);
    // Lays the rows out again when the list is resized, which matters because the row height
    // depends on the width.
    newsTableView->setResizeMode(QListView::Adjust);
    newsTableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    newsTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    newsTableView->setSpacing(Theme::spacingTiny);
    news->addWidget(newsTableView, 1);
    noNewMessageLabel = new QLabel(QStringLiteral("Keine neuen Nachrichten"), newsCard);
    noNewMessageLabel->setObjectName(QStringLiteral("noNewMessage"));
    noNewMessageLabel->setProperty("role", QStringLiteral("secondary"));
    noNewMessageLabel->setAlignment(Qt::AlignCenter);
    news->addWidget(noNewMessageLabel);
    partnerLogo = new QLabel(newsCard);
    partnerLogo->setObjectName(QStringLiteral("partnerLogo"));
    partnerLogo->setPixmap(QIcon(QStringLiteral(":/images/partnerLogo.svg")).pixmap(QSize(160, 48)));
    partnerLogo->setAlignment(Qt::AlignCenter);
    partnerLogo->setToolTip(QStringLiteral("Partnerorganisation"));
    news->addWidget(partnerLogo);
    grid->addWidget(newsCard, 0, 2, 3, 1);
    // Each change that can bring rows without a fitting cell leads to showNewsRows, since the
    // delegate paints nothing itself and a row without a cell would stay blank.
    connect(notificationArrayController, &QAbstractItemModel::modelReset, this, &DashboardViewController::showNewsRows);
    connect(notificationArrayController, &QAbstractItemModel::rowsInserted, this, &DashboardViewController::showNewsRows);
    connect(notificationArrayController, &QAbstractItemModel::rowsRemoved, this, &DashboardViewController::showNewsRows);
    connect(notificationArrayController, &QAbstractItemModel::layoutChanged, this, &DashboardViewController::showNewsRows);
    // Changed data leaves the rows and their cells in place, but a message may have become read or
    // hidden, so only the notice is judged again.
    connect(notificationArrayController, &QAbstractItemModel::dataChanged, this,
            &DashboardViewController::refreshNewsNotice);

    QVBoxLayout *totals = nullptr;
    auto *totalsCard = card(QStringLiteral("Gesamt"), this, &totals);
    totals->addWidget(new QLabel(QStringLiteral("Gesamtdauer aller Sessions"), totalsCard));
    totalDurationLabel = new QLabel(totalsCard);
    totalDurationLabel->setObjectName(QStringLiteral("totalDuration"));
    totals->addWidget(totalDurationLabel);
    totals->addWidget(new QLabel(QStringLiteral("Anzahl der Sessions"), totalsCard));
    totalNumberOfSessionsLabel = new QLabel(totalsCard);
    totalNumberOfSessionsLabel->setObjectName(QStringLiteral("totalNumberOfSessions"));
    totals->addWidget(totalNumberOfSessionsLabel);
    totals->addStretch(1);
    grid->addWidget(totalsCard, 2, 0);

    QVBoxLayout *note = nullptr;
    auto *noteCard = card(QStringLiteral("Notiz"), this, &note);
    noteField = new QPlainTextEdit(noteCard);
    noteField->setObjectName(QStringLiteral("TherapistNote"));
    note->addWidget(noteField, 1);
    grid->addWidget(noteCard, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // Spare height is shared 3 : 3 : 2. Of 800 pixels the upper rows would get 300 each and the
    // lowest 200, as far as the minimum sizes allow.
    grid->setRowStretch(0, 3);
    grid->setRowStretch(1, 3);
    grid->setRowStretch(2, 2);
    // Runs at each edit, and also when the text is set by code, which is why refreshShown blocks
    // the field's signals while it loads the note.
    connect(noteField, &QPlainTextEdit::textChanged, this,
            [this] { setTherapistNote(noteField->toPlainText()); });

    partnerLogo->setVisible(partnerLogoVisible());
    followNotifications(therapist());
    // A restore replaces every record while the page may stay shown: the
    // messages, the counts (the days name clients by their keys) and a
    // recount under way belong to the practice that goes.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] {
        // Clearing the list also ends the connection to the old therapist. A slice already waiting
        // on its timer still runs, but finds no count and returns.
        followNotifications(nullptr);
        letGoOfIndex();
        showCounting();
    });
    // The messages are followed again even while the page is hidden; note and counts can wait
    // then, because showEvent reads them.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataDidSwap, this, [this] {
        followNotifications(therapist());
        if (isVisible())
            refreshShown();
    });
}

// Defined here, where Days and ActivityCount are complete types: the unique_ptr members could not
// delete them from the header.
DashboardViewController::~DashboardViewController() = default;

Therapist *DashboardViewController::therapist() const
{
    return TherapistManager::currentTherapist;
}

// A null string counts as no note, whereas an empty but non-null one is returned as a note.
std::optional<QString> DashboardViewController::TherapistNote() const
{
    const Therapist *t = therapist();
    if (!t || t->note().isNull())
        return std::nullopt;
    return t->note();
}

// No value is stored as a null string, which TherapistNote reads back as no value. Without a
// therapist the text is dropped.
void DashboardViewController::setTherapistNote(const std::optional<QString> &note)
{
    if (Therapist *t = therapist())
        t->setNote(note.value_or(QString()));
}

// The old connection is cut first, so that at most one therapist feeds the list. Null is allowed
// and leaves the list empty; on the first call there is nothing to disconnect, which Qt accepts.
void DashboardViewController::followNotifications(Therapist *t)
{
    disconnect(m_followConnection);
    m_followed = t;
    m_news->setList(t ? t->webNotifications() : nullptr);
    if (!t)
        return;
    // A download hands the therapist a new list.
    m_followConnection = connect(t->notifier(), &store::ObjectNotifier::changed, this, [this](const QString &key) {
        if (key == Therapist::Keys::webNotifications && m_followed)
            m_news->setList(m_followed->webNotifications());
    });
}

QString DashboardViewController::newsFilter() const
{
    return notificationArrayController->excludedDisplay();
}

void DashboardViewController::setNewsFilter(const QString &excludedDisplay)
{
    notificationArrayController->setExcludedDisplay(excludedDisplay);
}

// Asks the therapist's own list and not the filtered rows, so a list emptied merely by the chosen
// filter does not bring up the notice.
bool DashboardViewController::showNoNewMessage() const
{
    const Therapist *t = therapist();
    const std::shared_ptr<WebNotifications> list = t ? t->webNotifications() : nullptr;
    return list && !list->hasVisibleElements();
}

bool DashboardViewController::partnerLogoVisible() const
{
    return AppState::organisationId == 9;
}

// The row counts in the filter model. A row without a message is passed over.
bool DashboardViewController::shouldSelectNewsRow(int row)
{
    if (WebNotification *n = notificationArrayController->notification(row))
        n->SetAsRead();
    return false;
}

// Gives each row the cell for its message. A cell that already shows the right message is kept, so
// repeated calls build only what is new or has moved.
void DashboardViewController::showNewsRows()
{
    // The cast is unchecked and holds because the constructor sets this delegate; another delegate
    // on the list needs a change here too.
    auto *delegate = static_cast<NewsRowDelegate *>(newsTableView->itemDelegate());
    for (int row = 0; row < notificationArrayController->rowCount(); ++row) {
        const QModelIndex index = notificationArrayController->index(row, 0);
        WebNotification *n = notificationArrayController->notification(row);
        auto *cell = qobject_cast<NewsTableCell *>(newsTableView->indexWidget(index));
        if (cell && cell->notification() == n)
            continue;
        cell = new NewsTableCell;
        cell->setNotification(n);
        // The row is looked up at the click and not captured, because rows shift while cells stay
        // with their message: a cell made for row 0 is found at row 1 once a message was inserted
        // above it.
        connect(cell, &NewsTableCell::activated, this, [this, cell] {
            for (int r = 0; r < notificationArrayController->rowCount(); ++r) {
                if (newsTableView->indexWidget(notificationArrayController->index(r, 0)) == cell) {
                    shouldSelectNewsRow(r);
                    return;
                }
            }
        });
        // The view takes ownership of the cell and disposes of the one it replaces. The delegate
        // is told only afterwards, as its sizeHint looks the cell up through the view.
        newsTableView->setIndexWidget(index, cell);
        delegate->resized(index);
    }
    refreshNewsNotice();
}

void DashboardViewController::refreshNewsNotice()
{
    noNewMessageLabel->setVisible(showNoNewMessage());
}

void DashboardViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshShown();
}

void DashboardViewController::refreshShown()
{
    // The therapist may have changed while the page was hidden, for instance by a new login. An
    // unchanged one keeps its connection and cells.
    if (therapist() != m_followed)
        followNotifications(therapist());
    partnerLogo->setVisible(partnerLogoVisible());
    {
        // Without the blocker, filling the field would emit textChanged and write the text just
        // read back into the therapist's record.
        const QSignalBlocker block(noteField);
        noteField->setPlainText(TherapistNote().value_or(QString()));
    }
    refreshCounts();
}

// Brings m_index in line with the current therapist's index, null without a therapist. An
// unchanged index returns early, so its signals are not connected twice and a recount under way
// goes on.
void DashboardViewController::followIndex()
{
    PracticeIndex *index = therapist() ? PracticeIndex::current() : nullptr;
    if (index == m_index)
        return;
    letGoOfIndex();
    m_index = index;
    if (!index)
        return;
    // A hidden page ignores changes of the index: showEvent counts everything again when it
    // appears.
    const auto recountShown = [this] {
        if (isVisible())
            recount();
    };
    connect(index, &PracticeIndex::ready, this, recountShown);
    connect(index, &PracticeIndex::changed, this, recountShown);
}

// The count is dropped before the link, since it reads that index. m_index may already be null
// when the index was destroyed; its connections went with it.
void DashboardViewController::letGoOfIndex()
{
    m_recount.reset();
    if (m_index)
        disconnect(m_index, nullptr, this, nullptr);
    m_index = nullptr;
}

// Counts in one go and shows the result before returning. A sliced recount under way is dropped
// first, or it would later replace these newer figures with its own.
void DashboardViewController::refreshCounts()
{
    followIndex();
    m_recount.reset();
    DashboardStatistics::Scope scope;
    if (Therapist *t = therapist(); t && m_index) {
        // Asked for before the readiness check: while the index is still being read, the
        // placeholders stay until its ready signal reaches recount.
        m_index->start();
        if (!m_index->isReady()) {
            showCounting();
            return;
        }
        scope = DashboardStatistics::scopeOf(*m_index, *t);
    }
    // Without a therapist or an index the scope stays empty, and the page shows no bars and totals
    // of zero instead of the placeholders.
    showCounts(scope, scope.index ? DashboardStatistics::therapistActivity(scope, QDateTime::currentDateTime())
                                  : QList<DashboardStatistics::ActivityDay>());
}

// Only sets up the count; recountSlice does the work from the event loop. Without a ready index it
// falls back to refreshCounts, which shows placeholders or empty counts.
void DashboardViewController::recount()
{
    followIndex();
    Therapist *t = therapist();
    if (!t || !m_index || !m_index->isReady()) {
        refreshCounts();
        return;
    }
    // Started again over the index as it is now.
    m_recount = std::make_unique<DashboardStatistics::ActivityCount>(DashboardStatistics::scopeOf(*m_index, *t),
                                                                     QDateTime::currentDateTime());
    // Must be reset together with the new count: a flag left over from the previous one would make
    // the next slice show days that are not yet counted.
    m_recounted = false;
    if (m_recountScheduled)
        return;
    // Keeps a single timer pending. When five changes arrive in a row, the count is replaced five
    // times but only one slice is queued, and it works on the latest.
    m_recountScheduled = true;
    QTimer::singleShot(0, this, &DashboardViewController::recountSlice);
}

// One step of the recount. It ends in one of three ways: nothing left to count, the finished count
// shown, or a part counted and the next step queued.
void DashboardViewController::recountSlice()
{
    // Cleared first, as the timer has fired; otherwise a later recount would wait for a slice that
    // never comes.
    m_recountScheduled = false;
    // The count reads the index it began on: gone, it is dropped.
    if (!m_index)
        m_recount.reset();
    if (!m_recount)
        return;
    if (m_recounted) {
        // The groups and totals read the index at once: a step of their own.
        const std::unique_ptr<DashboardStatistics::ActivityCount> done = std::move(m_recount);
        // The count has been moved out of the member, so no recount is under way any more, while
        // the local owner keeps it alive during the display.
        showCounts(done->scope(), done->days());
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // The clock is read after a step, so each slice makes progress however slow the machine is.
    // With 4 ms allowed and steps of 3 ms, a second step starts at 3 and ends at 6; the slice then
    // gives way to other events, having overrun by less than one step.
    do {
        m_recounted = m_recount->count(countStepKeys);
    } while (!m_recounted && timer.elapsed() < countSliceMilliseconds);
    // Queued even when the counting is finished: the next slice then finds m_recounted set and
    // shows the result.
    m_recountScheduled = true;
    QTimer::singleShot(0, this, &DashboardViewController::recountSlice);
}

// Both refreshCounts and the last recount slice end here. Bars, pies and totals are set together,
// so the figures on the page come from the same scope.
void DashboardViewController::showCounts(const DashboardStatistics::Scope &scope,
                                         const QList<DashboardStatistics::ActivityDay> &days)
{
    m_counting = false;
    UpdateTherapistActivity(days);
    UpdateStatistics1(scope);
    UpdateStatistics2(scope);
    refreshTotals(scope);
}

// Selection and days are emptied before showSelectedDay, which then falls back to its prompt. The
// days must go because they hold client keys of the old index. The texts in the middle of the pies
// are not series and stay.
void DashboardViewController::showCounting()
{
    m_counting = true;
    m_selected = -1;
    m_days->days.clear();
    showSelectedDay();
    DayBarChart::clear(TherapistActivity->chart());
    for (QChartView *pie : {Statistics1, Statistics2})
        pie->chart()->removeAllSeries();
    for (QLabel *legend : {Statistics1Legend, Statistics2Legend})
        legend->clear();
    totalDurationLabel->setText(QStringLiteral("…"));
    totalNumberOfSessionsLabel->setText(QStringLiteral("…"));
}

// Without an index both figures are a real zero, unlike the "…" that stands for counts still to
// come.
void DashboardViewController::refreshTotals(const DashboardStatistics::Scope &scope)
{
    totalDurationLabel->setText(scope.index ? DashboardStatistics::totalDuration(scope)
                                            : DashboardStatistics::durationText(0));
    totalNumberOfSessionsLabel->setText(
        QString::number(scope.index ? DashboardStatistics::totalNumberOfSessions(scope) : 0));
}

// The pointer leads into the stored list and is good only until the next rebuild of the chart or
// showCounting.
const DashboardStatistics::ActivityDay *DashboardViewController::selectedActivityElement() const
{
    return m_selected >= 0 && m_selected < m_days->days.size() ? &m_days->days[m_selected] : nullptr;
}

// Takes the bar's position from a click. With 20 days, 0 to 19 are accepted; anything else leaves
// the earlier choice as it is.
void DashboardViewController::selectDay(int index)
{
    if (index < 0 || index >= m_days->days.size())
        return;
    m_selected = index;
    showSelectedDay();
}

// Fills the three labels for the chosen day, or shows a prompt and clears the others when none is
// chosen.
void DashboardViewController::showSelectedDay()
{
    DashboardStatistics::ActivityDay *day =
        m_selected >= 0 && m_selected < m_days->days.size() ? &m_days->days[m_selected] : nullptr;
    // The code names of one day only, when it is chosen: each is stored encrypted.
    if (day && day->clients.isEmpty() && !day->clientKeys.isEmpty()) {
        // The text is kept in the day, so choosing the same day again needs no second lookup once
        // there is a text. Without a user data context the list of clients stays empty.
        QList<Client *> clients;
        if (store::Context *context = CoreDataManager::shared().contextUserData())
            for (store::ManagedObject *o : context->objectsWithIDs(Client::entityName(), day->clientKeys))
                clients.append(static_cast<Client *>(o));
        day->clients = DashboardStatistics::clientsText(clients);
    }
    dayLabel->setText(day ? day->dateString : QStringLiteral("Tag im Diagramm auswählen"));
    dayCountsLabel->setText(day ? QStringLiteral("Neue Sessions: %1, neue Transaktionen: %2").arg(day->v1).arg(day->v2)
                                : QString());
    dayClientsLabel->setText(day && !day->clients.isEmpty() ? QStringLiteral("Klienten:") + day->clients : QString());
}

// Resets the choice before the days are replaced, as an old position could point to a different
// day in the new list.
void DashboardViewController::UpdateTherapistActivity(const QList<DashboardStatistics::ActivityDay> &days)
{
    m_selected = -1;
    m_days->days = days;
    showSelectedDay();
    QList<qreal> values;
    // The tallest bar is needed by fitActivityAxis, now and at later resizes. Starting from 0
    // keeps it defined when there are no days.
    m_activityTop = 0;
    for (const DashboardStatistics::ActivityDay &day : std::as_const(m_days->days)) {
        values.append(day.valuePos());
        m_activityTop = std::max(m_activityTop, day.valuePos());
    }
    const DayBarChart::Bars bars =
        DayBarChart::show(TherapistActivity->chart(), values, accent(this), palette().color(QPalette::Text));
    // Called directly because new values need not change the plot area, and without that signal
    // the axis would keep the scale of the old counts.
    fitActivityAxis();
    // The signal carries the position of the bar, which is the position of the day because the
    // values were appended in the list's order.
    connect(bars.set, &QBarSet::clicked, this, &DashboardViewController::selectDay);
}

// Also runs on resizes before the first bars exist; with no vertical axis, or one of another kind,
// it does nothing.
void DashboardViewController::fitActivityAxis()
{
    QChart *chart = TherapistActivity->chart();
    const QList<QAbstractAxis *> axes = chart->axes(Qt::Vertical);
    if (auto *y = axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.constFirst()))
        DayBarChart::showCounts(y, m_activityTop, chart->plotArea().height());
}

// Rebuilds a pie, its legend and the text in its hole. Slices and colours are matched by position,
// so there must be at least as many colours as slices. The centre text is passed by reference
// because the first call creates it and stores it in the caller's member.
void DashboardViewController::fillPie(QChartView *view, QLabel *legend, QGraphicsTextItem *&centreText,
                                      const QString &centre, const QList<std::pair<QString, int>> &slices,
                                      const QList<QColor> &colours)
{
    QChart *chart = view->chart();
    // Removing the old series also deletes it, and addSeries below hands the new one to the chart.
    chart->removeAllSeries();
    auto *series = new QPieSeries;
    series->setHoleSize(0.5);
    // The chart's margins are gone: a little less than the whole plot keeps
    // the pie clear of the legend.
    series->setPieSize(0.9);
    for (qsizetype i = 0; i < slices.size(); ++i) {
        QPieSlice *slice = series->append(QString::number(slices[i].second), slices[i].second);
        slice->setColor(colours[i]);
        slice->setBorderColor(colours[i]);
        slice->setLabelVisible(false);
    }
    chart->addSeries(series);
    QStringList lines;
    for (qsizetype i = 0; i < slices.size(); ++i) {
        // The number follows the locale: 300000 becomes "300.000" in German. The entry is escaped
        // below because the label reads its text as HTML.
        const QString entry = slices[i].first + QStringLiteral(": ") + QLocale().toString(slices[i].second);
        lines << QStringLiteral("<span style=\"color:%1\">■</span>&nbsp;%2")
                     .arg(colours[i].name(QColor::HexArgb), entry.toHtmlEscaped());
    }
    legend->setText(lines.join(QStringLiteral("<br>")));

    QGraphicsTextItem *&text = centreText;
    // Made once per pie and then reused, so that refills neither stack texts nor add further
    // connections. As a child of the chart it is deleted with it.
    if (!text) {
        text = new QGraphicsTextItem(chart);
        QFont font = QApplication::font();
        font.setWeight(QFont::Light);
        font.setPixelSize(15);
        text->setFont(font);
        text->document()->setDefaultTextOption(QTextOption(Qt::AlignCenter));
        text->document()->setDocumentMargin(0);
        // Keeps the text in the middle when the chart is resized. The lambda holds a copy of the
        // item's pointer, not the reference passed in, so it stays usable after this call.
        connect(chart, &QChart::plotAreaChanged, chart,
                [text](const QRectF &area) { text->setPos(area.center() - text->boundingRect().center()); });
    }
    // Set at each fill, so a changed palette is taken over with the next counts.
    text->setDefaultTextColor(palette().color(QPalette::Text));
    text->setPlainText(centre);
    // Centred lines need the text's own width.
    text->setTextWidth(-1);
    // The earlier width is lifted first so that idealWidth measures the new text unwrapped; a
    // fixed width is then needed for the alignment to have an effect.
    text->setTextWidth(text->document()->idealWidth());
    // Subtracts the middle of the text from the middle of the plot. For a plot centred at (100,
    // 75) and a text of 60 by 36, the position is (100 - 30, 75 - 18) = (70, 57).
    text->setPos(chart->plotArea().center() - text->boundingRect().center());
}

// Without an index it draws default groups instead of skipping the update, so figures of an
// earlier practice cannot remain.
void DashboardViewController::UpdateStatistics1(const DashboardStatistics::Scope &scope)
{
    const DashboardStatistics::ClientGroups groups =
        scope.index ? DashboardStatistics::clientGroups(scope) : DashboardStatistics::ClientGroups{};
    fillPie(Statistics1, Statistics1Legend, m_centre1, QStringLiteral("Meine\nKlienten"),
            {{QStringLiteral("Aktiv"), groups.active}, {groups.inactiveLabel(), groups.inactive}},
            {accent(this), Theme::chartUnpaid});
}

// Colours go by position, not by name: chartOpen belongs to "Unbezahlt" and chartUnpaid to
// "Exkludiert". A slice added or moved needs the same change in the colour list.
void DashboardViewController::UpdateStatistics2(const DashboardStatistics::Scope &scope)
{
    const DashboardStatistics::SessionGroups groups =
        scope.index ? DashboardStatistics::sessionGroups(scope) : DashboardStatistics::SessionGroups{};
    fillPie(Statistics2, Statistics2Legend, m_centre2, QStringLiteral("Meine\nSessions"),
            {{QStringLiteral("Bezahlt"), groups.paid},
             {QStringLiteral("Unbezahlt"), groups.unpaid},
             {QStringLiteral("Unverrechnet"), groups.unbilled},
             {QStringLiteral("Exkludiert"), groups.excluded}},
            {Theme::chartPaid, Theme::chartOpen, accent(this), Theme::chartUnpaid});
}

#include "DashboardViewController.moc"
