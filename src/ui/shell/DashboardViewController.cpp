#include "shell/DashboardViewController.h"

#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/DashboardStatistics.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QValueAxis>
#include <QVBoxLayout>

struct DashboardViewController::Days
{
    QList<DashboardStatistics::ActivityDay> days;
};

namespace {

QColor accent(const QWidget *w, int alpha = 230)
{
    QColor c = w->palette().color(QPalette::Highlight);
    c.setAlpha(alpha);
    return c;
}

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

QChartView *chartView(QWidget *parent)
{
    auto *chart = new QChart;
    chart->setBackgroundVisible(false);
    auto *view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(Qt::NoBrush);
    view->setMinimumHeight(220);
    return view;
}

}

DashboardViewController::DashboardViewController(QWidget *parent)
    : QWidget(parent)
    , m_days(std::make_unique<Days>())
{
    current = this;
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    grid->setSpacing(Theme::spacingLarge);

    QVBoxLayout *activity = nullptr;
    auto *activityCard = card(QStringLiteral("Aktivität der letzten 20 Tage"), this, &activity);
    TherapistActivity = chartView(activityCard);
    TherapistActivity->setObjectName(QStringLiteral("TherapistActivity"));
    activity->addWidget(TherapistActivity, 1);
    dayLabel = new QLabel(activityCard);
    dayCountsLabel = new QLabel(activityCard);
    dayClientsLabel = new QLabel(activityCard);
    for (QLabel *l : {dayLabel, dayCountsLabel, dayClientsLabel}) {
        l->setProperty("role", QStringLiteral("secondary"));
        activity->addWidget(l);
    }
    grid->addWidget(activityCard, 0, 0, 1, 2);

    QVBoxLayout *clients = nullptr;
    auto *clientsCard = card(QStringLiteral("Klienten"), this, &clients);
    Statistics1 = chartView(clientsCard);
    clients->addWidget(Statistics1, 1);
    grid->addWidget(clientsCard, 1, 0);
    QVBoxLayout *sessions = nullptr;
    auto *sessionsCard = card(QStringLiteral("Sessions"), this, &sessions);
    Statistics2 = chartView(sessionsCard);
    sessions->addWidget(Statistics2, 1);
    grid->addWidget(sessionsCard, 1, 1);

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
    grid->addWidget(totalsCard, 0, 2);

    QVBoxLayout *note = nullptr;
    auto *noteCard = card(QStringLiteral("Notiz"), this, &note);
    noteField = new QPlainTextEdit(noteCard);
    noteField->setObjectName(QStringLiteral("TherapistNote"));
    note->addWidget(noteField, 1);
    grid->addWidget(noteCard, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    connect(noteField, &QPlainTextEdit::textChanged, this,
            [this] { setTherapistNote(noteField->toPlainText()); });
}

DashboardViewController::~DashboardViewController() = default;

Therapist *DashboardViewController::therapist() const
{
    return TherapistManager::currentTherapist;
}

std::optional<QString> DashboardViewController::TherapistNote() const
{
    const Therapist *t = therapist();
    if (!t || t->note().isNull())
        return std::nullopt;
    return t->note();
}

void DashboardViewController::setTherapistNote(const std::optional<QString> &note)
{
    if (Therapist *t = therapist())
        t->setNote(note.value_or(QString()));
}

void DashboardViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    {
        const QSignalBlocker block(noteField);
        noteField->setPlainText(TherapistNote().value_or(QString()));
    }
    UpdateTherapistActivity();
    UpdateStatistics1();
    UpdateStatistics2();
    refreshTotals();
}

void DashboardViewController::refreshTotals()
{
    const Therapist *t = therapist();
    totalDurationLabel->setText(t ? DashboardStatistics::totalDuration(*t) : DashboardStatistics::durationText(0));
    totalNumberOfSessionsLabel->setText(QString::number(t ? DashboardStatistics::totalNumberOfSessions(*t) : 0));
}

const DashboardStatistics::ActivityDay *DashboardViewController::selectedActivityElement() const
{
    return m_selected >= 0 && m_selected < m_days->days.size() ? &m_days->days[m_selected] : nullptr;
}

void DashboardViewController::selectDay(int index)
{
    if (index < 0 || index >= m_days->days.size())
        return;
    m_selected = index;
    showSelectedDay();
}

void DashboardViewController::showSelectedDay()
{
    const DashboardStatistics::ActivityDay *day = selectedActivityElement();
    dayLabel->setText(day ? day->dateString : QStringLiteral("Tag im Diagramm auswählen"));
    dayCountsLabel->setText(day ? QStringLiteral("Neue Sessions: %1, neue Transaktionen: %2").arg(day->v1).arg(day->v2)
                                : QString());
    dayClientsLabel->setText(day && !day->clients.isEmpty() ? QStringLiteral("Klienten:") + day->clients : QString());
}

void DashboardViewController::UpdateTherapistActivity()
{
    m_selected = -1;
    const Therapist *t = therapist();
    m_days->days = t ? DashboardStatistics::therapistActivity(*t, QDateTime::currentDateTime())
                     : QList<DashboardStatistics::ActivityDay>();
    showSelectedDay();
    QChart *chart = TherapistActivity->chart();
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes())
        chart->removeAxis(axis), delete axis;
    const QColor label = palette().color(QPalette::Text);
    auto *set = new QBarSet(QString());
    QStringList categories;
    for (const DashboardStatistics::ActivityDay &day : std::as_const(m_days->days)) {
        set->append(day.valuePos());
        categories.append(day.dateString);
    }
    set->setColor(accent(this));
    set->setPen(QPen(accent(this, 255), 1.0));
    set->setLabelColor(label);
    auto *series = new QBarSeries;
    series->append(set);
    series->setBarWidth(1.0);
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setVisible(false);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    y->setGridLineColor(Theme::chartGrid);
    y->setLabelsColor(label);
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    y->setMin(0);
    y->applyNiceNumbers();
    chart->legend()->hide();
    connect(set, &QBarSet::clicked, this, &DashboardViewController::selectDay);
}

void DashboardViewController::fillPie(QChartView *view, QGraphicsSimpleTextItem *&centreText, const QString &centre,
                                      const QList<std::pair<QString, int>> &slices, const QList<QColor> &colours)
{
    QChart *chart = view->chart();
    chart->removeAllSeries();
    auto *series = new QPieSeries;
    series->setHoleSize(0.5);
    for (qsizetype i = 0; i < slices.size(); ++i) {
        QPieSlice *slice = series->append(QString::number(slices[i].second), slices[i].second);
        slice->setColor(colours[i]);
        slice->setBorderColor(colours[i]);
        slice->setLabelVisible(false);
    }
    chart->addSeries(series);
    const QList<QLegendMarker *> markers = chart->legend()->markers(series);
    for (qsizetype i = 0; i < markers.size() && i < slices.size(); ++i)
        markers[i]->setLabel(slices[i].first + QStringLiteral(": ") + QString::number(slices[i].second));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setMinimumWidth(150);
    chart->legend()->setLabelColor(palette().color(QPalette::Text));
    chart->legend()->show();

    QGraphicsSimpleTextItem *&text = centreText;
    if (!text) {
        text = new QGraphicsSimpleTextItem(chart);
        QFont font = QApplication::font();
        font.setWeight(QFont::Light);
        font.setPointSizeF(15);
        text->setFont(font);
        connect(chart, &QChart::plotAreaChanged, chart,
                [text](const QRectF &area) { text->setPos(area.center() - text->boundingRect().center()); });
    }
    text->setBrush(palette().color(QPalette::Text));
    text->setText(centre);
    text->setPos(chart->plotArea().center() - text->boundingRect().center());
}

void DashboardViewController::UpdateStatistics1()
{
    const Therapist *t = therapist();
    const DashboardStatistics::ClientGroups groups = t ? DashboardStatistics::clientGroups(*t)
                                                       : DashboardStatistics::ClientGroups{};
    fillPie(Statistics1, m_centre1, QStringLiteral("Meine\nKlienten"),
            {{QStringLiteral("Aktiv"), groups.active}, {groups.inactiveLabel(), groups.inactive}},
            {accent(this), Theme::chartUnpaid});
}

void DashboardViewController::UpdateStatistics2()
{
    const Therapist *t = therapist();
    const DashboardStatistics::SessionGroups groups =
        t ? DashboardStatistics::sessionGroups(t->prop_clients()) : DashboardStatistics::SessionGroups{};
    fillPie(Statistics2, m_centre2, QStringLiteral("Meine\nSessions"),
            {{QStringLiteral("Bezahlt"), groups.paid},
             {QStringLiteral("Unbezahlt"), groups.unpaid},
             {QStringLiteral("Unverrechnet"), groups.unbilled},
             {QStringLiteral("Exkludiert"), groups.excluded}},
            {Theme::chartPaid, Theme::chartOpen, accent(this), Theme::chartUnpaid});
}
