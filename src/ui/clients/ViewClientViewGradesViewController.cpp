/*
 * Draws the grade lines of the globally selected client and lets a chosen point lead to its
 * session. A change of client, check box or axis mode ends in UpdateSuccessGraph, which fetches
 * the data afresh and replaces the chart together with its marker and points. A selected point is
 * remembered as a session pointer paired with a QPointer to its notifier; when the chart later
 * reports that no point is selected, that session is checked again and published as the global
 * selection.
 */
#include "clients/ViewClientViewGradesViewController.h"

#include "clients/ClientSelection.h"
#include "shell/AppState.h"
#include "controls/ChartBalloonMarker.h"
#include "controls/ChartLines.h"
#include "controls/PointChartView.h"
#include "model/Client.h"
#include "model/Session.h"
#include "shell/ShellViewController.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

// The index is not checked: callers must pass 0 to lineCount - 1.
const QColor &lineColor(int line)
{
    static const QColor colors[GradeChartData::lineCount] = {Theme::chartBlue, Theme::chartRed, Theme::chartAmber};
    return colors[line];
}

// Gives an empty string without a client or when the line has no text, so callers can use the
// result directly as a label.
QString gradeText(Client *client, int line)
{
    if (!client)
        return QString();
    const std::optional<QString> text =
        line == 0 ? client->gradeText1() : line == 1 ? client->gradeText2() : client->gradeText3();
    return text.value_or(QString());
}

}

ViewClientViewGradesViewController::ViewClientViewGradesViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("viewClientGrades"));
    successGraph = new PointChartView(this);
    successGraph->setObjectName(QStringLiteral("successGraph"));
    successGraph->setMinimumHeight(320);
    gradeCheckbox1 = new QCheckBox(this);
    gradeCheckbox2 = new QCheckBox(this);
    gradeCheckbox3 = new QCheckBox(this);
    QCheckBox *boxes[] = {gradeCheckbox1, gradeCheckbox2, gradeCheckbox3};
    for (int line = 0; line < GradeChartData::lineCount; ++line) {
        boxes[line]->setObjectName(QStringLiteral("gradeCheckbox%1").arg(line + 1));
        // Checked before the signal is connected: the state already matches m_show, so no redraw
        // is needed.
        boxes[line]->setChecked(true);
        connect(boxes[line], &QCheckBox::toggled, this, [this, line](bool on) { setShow(line, on); });
    }
    xAxisModeBox = new QComboBox(this);
    xAxisModeBox->setObjectName(QStringLiteral("xAxisMode"));
    // Item 0 is the index mode (1), item 1 the date mode (0).
    xAxisModeBox->addItems({QStringLiteral("Sessions"), QStringLiteral("Datum")});
    // Connected only after the items are added, because the first item moves the current index
    // from -1 to 0 and would trigger a redraw.
    connect(xAxisModeBox, &QComboBox::currentIndexChanged, this,
            [this](int item) { setXAxisSuccessGraphMode(item == 1 ? 0 : 1); });

    auto *controls = new QHBoxLayout;
    controls->setSpacing(Theme::spacingLarge);
    for (QCheckBox *box : boxes)
        controls->addWidget(box);
    controls->addStretch(1);
    controls->addWidget(new QLabel(QStringLiteral("X-Achse"), this));
    controls->addWidget(xAxisModeBox);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(controls);
    layout->addWidget(successGraph, 1);

    // The cast relies on UpdateSuccessGraph handing over nothing but sessions as records. Without
    // a record both members become null, and selectedSession() returns none.
    connect(successGraph, &PointChartView::pointSelected, this, [this](int index) {
        m_selectedSession = static_cast<Session *>(successGraph->record(index));
        m_selectedAlive = m_selectedSession ? m_selectedSession->notifier() : nullptr;
    });
    // Opening the session chooses its client, which rebuilds this chart: not
    // while the chart is still handling the click.
    connect(successGraph, &PointChartView::noPointSelected, this, &ViewClientViewGradesViewController::OpenSelectedSession,
            Qt::QueuedConnection);

    showClient(globalSelectedClient().value());
    AppState::globalDisposables.push_back(
        globalSelectedClient().observe(this, [this](Client *client) { showClient(client); }));
}

void ViewClientViewGradesViewController::showClient(Client *client)
{
    // A point chosen in another client's chart is no choice in this one: a
    // click on empty space must never open the session of someone else.
    if (client != m_activeClient) {
        m_selectedSession = nullptr;
        m_selectedAlive = nullptr;
    }
    m_activeClient = client;
    m_activeAlive = client ? client->notifier() : nullptr;
    UpdateSuccessGraph();
    QCheckBox *boxes[] = {gradeCheckbox1, gradeCheckbox2, gradeCheckbox3};
    for (int line = 0; line < GradeChartData::lineCount; ++line)
        boxes[line]->setText(gradeText(client, line));
}

// Serves both the check box and the public setters. When a setter changes the box, its toggled
// signal calls back in here with the same value; the box then matches, so the recursion ends after
// one level.
void ViewClientViewGradesViewController::setShow(int line, bool v)
{
    m_show[line] = v;
    QCheckBox *boxes[] = {gradeCheckbox1, gradeCheckbox2, gradeCheckbox3};
    if (boxes[line]->isChecked() != v)
        boxes[line]->setChecked(v);
    UpdateSuccessGraph();
}

void ViewClientViewGradesViewController::setXAxisSuccessGraphMode(int mode)
{
    m_mode = mode;
    // Mode 0 is item 1, any other mode item 0. Changing the item calls back in here through the
    // combo box, where the item already matches and the recursion stops.
    const int item = mode == 0 ? 1 : 0;
    if (xAxisModeBox->currentIndex() != item)
        xAxisModeBox->setCurrentIndex(item);
    UpdateSuccessGraph();
}

Session *ViewClientViewGradesViewController::selectedSession() const
{
    // The notifier is tested before isDeleted(), since the session may only be dereferenced while
    // its notifier still exists.
    if (!m_selectedSession || !m_selectedAlive || m_selectedSession->isDeleted())
        return nullptr;
    return m_selectedSession;
}

void ViewClientViewGradesViewController::UpdateSuccessGraph()
{
    Client *client = m_activeAlive && m_activeClient && !m_activeClient->isDeleted() ? m_activeClient : nullptr;
    const QColor labelColor = palette().color(QPalette::WindowText);
    auto *chart = new QChart;
    chart->setBackgroundVisible(false);
    chart->legend()->setLabelColor(labelColor);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
    successGraph->noDataText = noDataText();
    m_data = ClientProfile::gradeChartData(client, m_mode);

    QList<QScatterSeries *> dots;
    if (m_data.enoughSessions()) {
        // The maximum covers hidden lines too, so switching a line off does not rescale the axis.
        // Starting at 1 keeps the range at 0 to 2 or more.
        double top = 1;
        for (int line = 0; line < GradeChartData::lineCount; ++line) {
            for (const QPointF &p : m_data.lines[line])
                top = qMax(top, p.y());
        }
        QAbstractAxis *x = nullptr;
        if (m_mode == 0) {
            auto *dates = new QDateTimeAxis;
            dates->setFormat(ChartsXAxisDateFormatter::format());
            const qint64 first = qint64(m_data.lines[0].first().x());
            const qint64 last = qint64(m_data.lines[0].last().x());
            // Spans at least one day (86400000 ms), so that sessions at a single moment do not
            // give an empty range.
            dates->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(qMax(last, first + 86400000)));
            dates->setTickCount(qBound(2, int(m_data.sessions.size()), 6));
            x = dates;
        } else {
            auto *index = new QValueAxis;
            index->setLabelFormat(QStringLiteral("%d"));
            // The margin of 0.3 keeps the outer dots off the edges: 5 sessions give -0.3 to 4.3, a
            // single one -0.3 to 1.3.
            index->setRange(-0.3, qMax(1.0, double(m_data.sessions.size() - 1)) + 0.3);
            index->setTickType(QValueAxis::TicksDynamic);
            index->setTickAnchor(0);
            // Integer division thins out the labels: 9 sessions give 0, raised to 1, while 25 give
            // a tick at every second index. The anchor at 0 keeps ticks on whole indexes despite
            // the negative start.
            index->setTickInterval(qMax(1, int(m_data.sessions.size()) / 10));
            x = index;
        }
        auto *y = new QValueAxis;
        y->setRange(0, top + 1);
        y->setLabelFormat(QStringLiteral("%d"));
        y->setTickType(QValueAxis::TicksDynamic);
        y->setTickAnchor(0);
        // A top grade of 9 ends the axis at 10 with steps of 1; a top of 10 ends it at 11 with
        // steps of 2.
        y->setTickInterval(top + 1 > 10 ? 2 : 1);
        for (QAbstractAxis *axis : {x, static_cast<QAbstractAxis *>(y)}) {
            axis->setLabelsColor(labelColor);
            axis->setGridLineColor(Theme::separator);
        }
        // The axes join the chart before the lines, since Qt attaches a series only to axes its
        // chart already has.
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        QList<ChartLine> lines;
        for (int line = 0; line < GradeChartData::lineCount; ++line) {
            if (m_show[line])
                lines.append(ChartLines::make(m_data.lines[line], lineColor(line), gradeText(client, line), false));
        }
        ChartLines::addAll(chart, lines, x, y);
        for (const ChartLine &l : lines)
            dots.append(l.dots);
    }
    // The old chart must be fetched before the swap, and it is deleted only after control returns
    // to the event loop.
    QChart *old = successGraph->chart();
    successGraph->setChart(chart);
    if (old)
        old->deleteLater();

    QFont font = QApplication::font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Light);
    auto *marker = new ViewClientSuccessBalloonMarker(palette().color(QPalette::Base), font, labelColor,
                                                      QMarginsF(2, 2, 2, 2));
    marker->minimumSize = QSizeF(75, 40);
    successGraph->setMarker(marker);
    QList<store::ManagedObject *> records;
    // Keeps the order of m_data.sessions, because the click handler looks up a session by its
    // index in this list.
    for (Session *s : m_data.sessions)
        records.append(s);
    successGraph->setPoints(dots, records);
}

void ViewClientViewGradesViewController::OpenSelectedSession()
{
    // This runs from a queued signal, so the session may have been deleted since the click;
    // selectedSession() checks that now.
    Session *session = selectedSession();
    if (!session)
        return;
    Client *client = session->client();
    if (!client || client->isDeleted())
        return;
    // From here on only the local pointer is used: the change of client can reach showClient(),
    // which may clear m_selectedSession.
    globalSelectedClient().setValue(client);
    globalSelectedSession().setValue(session);
    if (shellView)
        shellView->SelectTab(ShellViewController::navigationTabs::viewSession);
}
