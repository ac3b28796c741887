#pragma once
// The start page after login: the activity of the last 20 days as bars with
// the details of a chosen day, the clients and sessions as pies, the total
// session time and count, and the therapist's free note. Every appearance
// counts again from the records; the note is written at once and stored by
// the autosave.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QChartView;
class QGraphicsSimpleTextItem;
class QLabel;
class QPlainTextEdit;
class QPieSeries;
class Therapist;

namespace DashboardStatistics {
struct ActivityDay;
}

class DashboardViewController : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardViewController(QWidget *parent = nullptr);
    ~DashboardViewController() override;

    // The page that loaded last.
    static inline QPointer<DashboardViewController> current;

    void UpdateTherapistActivity();
    void UpdateStatistics1();
    void UpdateStatistics2();
    void refreshTotals();

    // The day chosen in the activity chart; none after each rebuild.
    const DashboardStatistics::ActivityDay *selectedActivityElement() const;
    void selectDay(int index);

    std::optional<QString> TherapistNote() const;
    void setTherapistNote(const std::optional<QString> &note);

    QChartView *TherapistActivity = nullptr;
    QChartView *Statistics1 = nullptr;
    QChartView *Statistics2 = nullptr;
    QLabel *totalDurationLabel = nullptr;
    QLabel *totalNumberOfSessionsLabel = nullptr;
    QLabel *dayLabel = nullptr;
    QLabel *dayCountsLabel = nullptr;
    QLabel *dayClientsLabel = nullptr;
    QPlainTextEdit *noteField = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Therapist *therapist() const;
    void showSelectedDay();
    void fillPie(QChartView *view, QGraphicsSimpleTextItem *&centreText, const QString &centre, const QList<std::pair<QString, int>> &slices,
                 const QList<QColor> &colours);

    struct Days;
    std::unique_ptr<Days> m_days;
    int m_selected = -1;
    QGraphicsSimpleTextItem *m_centre1 = nullptr;
    QGraphicsSimpleTextItem *m_centre2 = nullptr;
};
