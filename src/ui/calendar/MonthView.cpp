/*
 * Lays out a month page of 42 day cells and fills it in two steps: the grid at once, then the
 * appointments in slices run from the event loop. A first show, the month buttons and a swap of
 * the store all go through showMonth. A waiting slice carries the m_generation it was scheduled
 * under and does nothing once that has moved on, so a newer month stops the reading of an older
 * one. setDays also ends a reading, which is why showMonth marks and schedules its own only
 * afterwards. Labels around the grid tell of calendars or files that cannot be shown and of a
 * change being saved.
 */
#include "calendar/MonthView.h"

#include "calendar/DayView.h"
#include "calendar/EventsCalendarManager.h"
#include "model/CoreDataManager.h"
#include "shell/Theme.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

MonthView::MonthView(QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_warning(new QLabel(this))
    , m_notice(new QLabel(this))
    , m_saving(new QLabel(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_today(new QPushButton(QStringLiteral("Heute"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacing, Theme::spacing, Theme::spacing, Theme::spacing);
    layout->setSpacing(Theme::spacingSmall);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(Theme::spacingSmall, Theme::spacingSmall, Theme::spacingSmall, Theme::spacingSmall);
    header->setSpacing(0);
    m_title->setProperty("role", QStringLiteral("pageTitle"));
    m_title->setObjectName(QStringLiteral("monthTitle"));
    m_title->setFont(Theme::pageTitleFont(m_title->font()));
    header->addWidget(m_title);
    // Between the title and the buttons: the grid does not move when it shows.
    m_saving->setObjectName(QStringLiteral("changeBeingSaved"));
    m_saving->setProperty("role", QStringLiteral("secondary"));
    m_saving->setAlignment(Qt::AlignCenter);
    m_saving->setTextFormat(Qt::PlainText);
    // Apart from the month's title and the buttons, however long it is.
    m_saving->setContentsMargins(Theme::spacing, 0, Theme::spacing, 0);
    QSizePolicy keepsItsPlace = m_saving->sizePolicy();
    // The text's own width no longer counts as a wish of the layout: a long appointment title
    // cannot widen the window, and the label gets what the title and the buttons leave.
    keepsItsPlace.setHorizontalPolicy(QSizePolicy::Ignored);
    // Hidden, the label still takes up its room, so the buttons stay put and its width is known
    // before the first sentence is set.
    keepsItsPlace.setRetainSizeWhenHidden(true);
    m_saving->setSizePolicy(keepsItsPlace);
    m_saving->hide();
    // A long title is shortened to the line's width, which follows the window's.
    m_saving->installEventFilter(this);
    header->addWidget(m_saving, 1);
    m_previous->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    m_previous->setToolTip(QStringLiteral("Vorheriger Monat"));
    m_next->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    m_next->setToolTip(QStringLiteral("Nächster Monat"));
    header->addWidget(m_previous);
    header->addWidget(m_today);
    header->addWidget(m_next);
    layout->addLayout(header);

    m_warning->setProperty("role", QStringLiteral("error"));
    m_warning->setAlignment(Qt::AlignCenter);
    m_warning->setWordWrap(true);
    m_warning->hide();
    layout->addWidget(m_warning);
    m_notice->setObjectName(QStringLiteral("filesNotShown"));
    m_notice->setProperty("role", QStringLiteral("error"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->hide();
    layout->addWidget(m_notice);

    auto *grid = new QGridLayout;
    grid->setSpacing(0);
    for (int c = 0; c < 7; ++c) {
        auto *label = new QLabel(dayStrings().at(c), this);
        label->setAlignment(Qt::AlignCenter);
        label->setProperty("role", QStringLiteral("secondary"));
        grid->addWidget(label, 0, c);
        grid->setColumnStretch(c, 1);
    }
    // Row 0 holds the names of the days, so the weeks start at row 1: cell 15 lands in row 1 + 15
    // / 7 = 3, column 15 % 7 = 1, a Tuesday.
    for (int i = 0; i < 42; ++i) {
        auto *cell = new DayView(this);
        m_cells.append(cell);
        grid->addWidget(cell, 1 + i / 7, i % 7);
    }
    // The six weeks share the height equally; row 0 has no stretch and stays as high as its names.
    for (int r = 1; r <= 6; ++r)
        grid->setRowStretch(r, 1);
    layout->addLayout(grid, 1);

    connect(m_previous, &QToolButton::clicked, this, &MonthView::showPreviousMonth);
    connect(m_next, &QToolButton::clicked, this, &MonthView::showNextMonth);
    connect(m_today, &QPushButton::clicked, this, &MonthView::showToday);
    connect(&CalendarSaving::shared(), &CalendarSaving::changed, this, &MonthView::updateSaving);
    // Shown as it no longer is, an appointment would be missing or stale
    // until the month is read again: read again, outside the save's step.
    connect(
        &CalendarSaving::shared(), &CalendarSaving::notAsShown, this,
        [this] {
            if (isVisible())
                showMonth(m_month.isValid() ? m_month : QDateTime::currentDateTime());
        },
        Qt::QueuedConnection);

    // A restored store: let go of the appointments' clients, then read again;
    // a page not shown reads when it is, not amid the restore.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] { setDays({}); });
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataDidSwap, this, [this] {
        if (isVisible())
            showMonth(m_month.isValid() ? m_month : QDateTime::currentDateTime());
    });
}

const QStringList &MonthView::dayStrings()
{
    // The order is that of the grid's columns, and the constructor reads entries 0 to 6 without a
    // check: there must be seven.
    static const QStringList names{QStringLiteral("Montag"),  QStringLiteral("Dienstag"), QStringLiteral("Mittwoch"),
                                   QStringLiteral("Donnerstag"), QStringLiteral("Freitag"), QStringLiteral("Samstag"),
                                   QStringLiteral("Sonntag")};
    return names;
}

// Replaces whatever is shown or being read. Raising the generation makes a slice still waiting
// return before it touches the new days. With fewer than 42 days, value(i) gives null past the end
// and those cells are set to no day; an empty list clears the whole page and its title.
void MonthView::setDays(QList<DayPtr> days)
{
    ++m_generation;
    m_reading = false;
    m_days = std::move(days);
    const DayPtr reference = referenceDay();
    // An empty list leaves m_month as it was, so that after a store swap the same month is read
    // again.
    if (reference)
        m_month = reference->date;
    const QDate shown = reference ? reference->date.date() : QDate();
    m_title->setText(reference ? QLocale(QLocale::German, QLocale::Germany).toString(shown, QStringLiteral("MMMM yyyy"))
                               : QString());
    for (int i = 0; i < m_cells.size(); ++i) {
        const DayPtr day = m_days.value(i);
        // The year is compared too; the month alone would not tell a day from the same month of
        // another year.
        const bool inMonth = day && day->date.date().year() == shown.year() && day->date.date().month() == shown.month();
        m_cells.at(i)->setDay(day, inMonth);
    }
    updateWarning();
}

// With the 1st somewhere in the first week, index 0 to 6, index 15 is a day between the 16th and
// the 10th, well inside the month. In March 2024 the 1st is a Friday at index 4, so index 15 is
// the 12th. Such a day exists in every month, so addMonths never has to cut it back to a month's
// end. A shorter list goes by its first day, an empty one gives null.
DayPtr MonthView::referenceDay() const
{
    return m_days.size() > 15 ? m_days.at(15) : (m_days.isEmpty() ? nullptr : m_days.first());
}

// Without a reference day the button does nothing. The year follows by itself: from 12 January
// 2024 this goes to 12 December 2023.
void MonthView::showPreviousMonth()
{
    if (const DayPtr reference = referenceDay())
        showMonth(reference->date.addMonths(-1));
}

void MonthView::showNextMonth()
{
    if (const DayPtr reference = referenceDay())
        showMonth(reference->date.addMonths(1));
}

void MonthView::showToday()
{
    showMonth(QDateTime::currentDateTime());
}

// Days already there are kept when the page comes back; only the warnings are asked for again.
void MonthView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_days.isEmpty())
        showMonth(m_month.isValid() ? m_month : QDateTime::currentDateTime());
    else
        updateWarning();
}

// Starts the reading of a month; an invalid date stands for today. If the calendars are read
// within the first slice, the days come complete and nothing is scheduled.
void MonthView::showMonth(const QDateTime &date)
{
    const QDateTime month = date.isValid() ? date : QDateTime::currentDateTime();
    ++m_generation;
    // One month reads the calendar folder once.
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    manager.refresh();
    const bool read = manager.readSome(sliceMilliseconds);
    // Back to the first phase: readSlice must finish the calendars before it fills cells.
    m_filledCells = -1;
    setDays(DayManager::daysOf(month, read));
    if (read)
        return;
    // Only after setDays, which clears m_reading and raises the generation: a slice scheduled
    // before it would find itself outdated, and the month would stay without appointments.
    m_reading = true;
    scheduleSlice();
}

void MonthView::scheduleSlice()
{
    // A timer of 0 ms fires once control is back in the event loop, so clicks and repaints get
    // their turn between slices. The generation is captured by value, to be compared with the one
    // current when the timer fires; with this as context, the call is dropped if the page is gone.
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        if (generation == m_generation)
            readSlice();
    });
}

// Works in two phases told apart by m_filledCells: at -1 the calendars are still being read, from
// 0 on it is the next cell to fill. Both phases share one timer, so a slice that ends the first
// fills cells only in the time left.
void MonthView::readSlice()
{
    QElapsedTimer timer;
    timer.start();
    if (m_filledCells < 0) {
        if (!EventsCalendarManager::shared().readSome(sliceMilliseconds)) {
            scheduleSlice();
            return;
        }
        m_filledCells = 0;
    }
    // The days with their appointments a few at a time: a month of a busy
    // calendar holds thousands.
    const QDate shown = m_month.date();
    while (m_filledCells < m_cells.size()) {
        // A new Day for the same date replaces the one shown without appointments, in m_days as
        // well as in the cell, so that both hold the same object.
        const DayPtr day = std::make_shared<Day>(m_days.at(m_filledCells)->date);
        m_days[m_filledCells] = day;
        const bool inMonth = day->date.date().year() == shown.year() && day->date.date().month() == shown.month();
        m_cells.at(m_filledCells++)->setDay(day, inMonth);
        // Asked after the cell is filled, so a slice gets at least one cell done however short its
        // time. After the last cell nothing more is scheduled and the loop falls through to the
        // end of the reading.
        if (timer.elapsed() >= sliceMilliseconds && m_filledCells < m_cells.size()) {
            scheduleSlice();
            return;
        }
    }
    m_reading = false;
    m_filledCells = -1;
    updateWarning();
}

void MonthView::updateWarning()
{
    EventsCalendarManager &manager = EventsCalendarManager::shared();
    // No event store at all counts as access not granted.
    const bool granted = manager.eventStore
        && manager.eventStore->authorizationStatus() == CalendarStore::AuthorizationStatus::authorized;
    m_warning->setText(manager.accessWarningText());
    m_warning->setVisible(!granted);
    // Appointments missing from the month without a word would look deleted.
    const QString notShown = manager.filesNotShownText();
    m_notice->setText(notShown);
    m_notice->setVisible(!notShown.isEmpty());
}

bool MonthView::eventFilter(QObject *watched, QEvent *event)
{
    // Only while it tells of a change: a page merely laid out asks no calendar.
    if (watched == m_saving && event->type() == QEvent::Resize && m_saving->isVisible())
        updateSaving();
    return QWidget::eventFilter(watched, event);
}

// Asks for the sentence twice: first with an empty title, to measure the fixed words, then with
// the title cut to the rest. With 400 pixels inside the margins and 250 for the words, the title
// gets 150; if the words alone are wider, it gets 0 and not a negative width. An empty sentence
// hides the label.
void MonthView::updateSaving()
{
    // The sentence stays whole; the title gets the room it leaves.
    const EventsCalendarManager &manager = EventsCalendarManager::shared();
    const QFontMetrics metrics(m_saving->font());
    const int sentence = metrics.horizontalAdvance(manager.savingText([](const QString &) { return QString(); }));
    const QString saving = manager.savingText([&](const QString &title) {
        return metrics.elidedText(title, Qt::ElideRight, std::max(0, m_saving->contentsRect().width() - sentence));
    });
    m_saving->setText(saving);
    m_saving->setVisible(!saving.isEmpty());
}
