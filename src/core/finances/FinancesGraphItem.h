#pragma once
// The data points of the finance charts: one bar of the finances page's
// per-day chart, and one point of the dashboard's activity chart.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

// One day of the bar chart.
struct FinancesGraphItem
{
    std::optional<QString> title; // the day, "dd.MM.yy"
    double value = 0;             // sum of the amounts
    std::optional<QString> minDate;
    std::optional<QString> maxDate;
    int totalCount = 0;
    // The day's earnings and spendings; a cancellation counter-entry nets
    // against the kind it cancels.
    double valuePos = 0;
    double valueNeg = 0;
    std::optional<QDateTime> date; // chart date of the first transaction: the sort key
    std::optional<int> v1;
    std::optional<int> v2;
};

// One point of the dashboard's activity chart; the dashboard shows the
// selected one through the four notifying properties.
class DashboardGraphItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString clients READ clients WRITE setClients NOTIFY clientsChanged)
    Q_PROPERTY(QString dateString READ dateString WRITE setDateString NOTIFY dateStringChanged)
    Q_PROPERTY(int v1 READ v1 WRITE setV1 NOTIFY v1Changed)
    Q_PROPERTY(int v2 READ v2 WRITE setV2 NOTIFY v2Changed)
public:
    explicit DashboardGraphItem(QObject *parent = nullptr) : QObject(parent) {}
    explicit DashboardGraphItem(const QString &identifier, QObject *parent = nullptr) : QObject(parent)
    {
        setObjectName(identifier);
    }

    std::optional<QString> title;
    double value = 0;
    int totalCount = 0;
    double valuePos = 0;
    double valueNeg = 0;
    std::optional<QDateTime> date;

    QString clients() const { return m_clients.value_or(QString()); }
    bool hasClients() const { return m_clients.has_value(); }
    void setClients(const QString &v);
    QString dateString() const { return m_dateString.value_or(QString()); }
    bool hasDateString() const { return m_dateString.has_value(); }
    void setDateString(const QString &v);
    int v1() const { return m_v1; }
    void setV1(int v);
    int v2() const { return m_v2; }
    void setV2(int v);

Q_SIGNALS:
    void clientsChanged();
    void dateStringChanged();
    void v1Changed();
    void v2Changed();

private:
    std::optional<QString> m_clients;
    std::optional<QString> m_dateString;
    int m_v1 = 0;
    int m_v2 = 0;
};
