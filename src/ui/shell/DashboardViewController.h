#pragma once
// The start page after login: the activity of the last 20 days as bars with
// the details of a chosen day, the clients and sessions as pies, the total
// session time and count, the therapist's free note, the account server's
// messages and a partner's logo. The counts come from the practice index
// (PracticeIndex), kept up to date as the records change: each appearance
// shows them at once; right after the login, while the index is still being
// read in slices, the page shows "…" and fills in when it is ready. The note
// is written at once and stored by the autosave.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QChartView;
class QGraphicsTextItem;
class QLabel;
class QListView;
class QPlainTextEdit;
class QPieSeries;
class NewsFilterModel;
class NewsListModel;
class PracticeIndex;
class Therapist;

namespace DashboardStatistics {
class ActivityCount;
struct ActivityDay;
struct Scope;
}

class DashboardViewController : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardViewController(QWidget *parent = nullptr);
    ~DashboardViewController() override;

    // The page that loaded last.
    static inline QPointer<DashboardViewController> current;

    // Every count again from the index, or "…" while it is read.
    void refreshCounts();
    // The same in slices between events, the counts shown so far kept until
    // then: for changes of the index while the page is shown.
    void recount();
    // How long one slice of the recount may take, and the keys of the index
    // it looks at between looks at the clock.
    static inline int countSliceMilliseconds = 4;
    static inline int countStepKeys = 8192;
    bool isCounting() const { return m_counting; }

    // The day chosen in the activity chart; none after each rebuild.
    const DashboardStatistics::ActivityDay *selectedActivityElement() const;
    void selectDay(int index);

    std::optional<QString> TherapistNote() const;
    void setTherapistNote(const std::optional<QString> &note);

    // The display state ("1" new, "2" hidden, "3" read) the message list
    // leaves out; the hidden ones at first.
    QString newsFilter() const;
    void setNewsFilter(const QString &excludedDisplay);
    // The notice that nothing is to be shown: the therapist has a message
    // list and none of it is visible. No list yet: no notice.
    bool showNoNewMessage() const;
    bool partnerLogoVisible() const;
    // A click on a message marks it read; no row is ever selected.
    bool shouldSelectNewsRow(int row);

    QChartView *TherapistActivity = nullptr;
    QChartView *Statistics1 = nullptr;
    QChartView *Statistics2 = nullptr;
    // The pies' legends, beside them: one line per slice, its colour, name
    // and count.
    QLabel *Statistics1Legend = nullptr;
    QLabel *Statistics2Legend = nullptr;
    QLabel *totalDurationLabel = nullptr;
    QLabel *totalNumberOfSessionsLabel = nullptr;
    QLabel *dayLabel = nullptr;
    QLabel *dayCountsLabel = nullptr;
    QLabel *dayClientsLabel = nullptr;
    QPlainTextEdit *noteField = nullptr;
    QListView *newsTableView = nullptr;
    NewsFilterModel *notificationArrayController = nullptr;
    QLabel *noNewMessageLabel = nullptr;
    QLabel *partnerLogo = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Therapist *therapist() const;
    // What showing the page reads: the therapist's note, messages and counts.
    void refreshShown();
    void followIndex();
    // Drops a recount under way with the link to the index.
    void letGoOfIndex();
    void recountSlice();
    void showCounts(const DashboardStatistics::Scope &scope, const QList<DashboardStatistics::ActivityDay> &days);
    void UpdateTherapistActivity(const QList<DashboardStatistics::ActivityDay> &days);
    void fitActivityAxis();
    void UpdateStatistics1(const DashboardStatistics::Scope &scope);
    void UpdateStatistics2(const DashboardStatistics::Scope &scope);
    void refreshTotals(const DashboardStatistics::Scope &scope);
    void showCounting();
    void followNotifications(Therapist *therapist);
    void showNewsRows();
    void refreshNewsNotice();
    void showSelectedDay();
    void fillPie(QChartView *view, QLabel *legend, QGraphicsTextItem *&centreText, const QString &centre,
                 const QList<std::pair<QString, int>> &slices, const QList<QColor> &colours);

    struct Days;
    std::unique_ptr<Days> m_days;
    int m_selected = -1;
    int m_activityTop = 0; // the tallest bar of the activity chart
    QGraphicsTextItem *m_centre1 = nullptr;
    QGraphicsTextItem *m_centre2 = nullptr;
    NewsListModel *m_news = nullptr;
    Therapist *m_followed = nullptr;
    QMetaObject::Connection m_followConnection;
    QPointer<PracticeIndex> m_index;
    bool m_counting = false;
    std::unique_ptr<DashboardStatistics::ActivityCount> m_recount;
    bool m_recounted = false; // counted, shown in the next step
    bool m_recountScheduled = false;
};
