#pragma once
// The main window's working area: the navigation bar beside the nine pages.
// Every page switch of the program goes through SelectTab.

#include <QPointer>
#include <QWidget>

#include <optional>

class QPixmap;
class QSplitter;
class QStackedWidget;
class NavigationBarViewController;

class ShellViewController : public QWidget
{
    Q_OBJECT
public:
    enum class navigationTabs {
        dashboard = 0,
        addSession = 1,
        viewSession = 2,
        addTransaction = 3,
        viewProfile = 4,
        calendar = 5,
        manageProfile = 6,
        export_ = 7,
        finances = 8,
    };
    static constexpr int tabCount = 9;
    static std::optional<navigationTabs> tabFromRawValue(int raw);
    // The German title of a page, as its navigation entry names it.
    static QString tabTitle(navigationTabs tab);

    explicit ShellViewController(QWidget *parent = nullptr);
    ~ShellViewController() override;

    void SelectTab(navigationTabs tab);

    navigationTabs activeView() const { return m_activeView; }
    int activeViewIndex() const { return m_activeViewIndex; }
    QStackedWidget *tabViewItem() const { return m_tabViewItem; }
    NavigationBarViewController *navigationBar() const { return m_navigationBar; }
    QWidget *page(navigationTabs tab) const;
    // Puts a subsystem's page in place of the empty one; takes ownership.
    // A page made with tabViewItem() as its parent is not moved to a new
    // one here (which would style all its widgets afresh).
    void setPage(navigationTabs tab, QWidget *page);

    // Shows the page of a tab index without touching the navigation lists;
    // the navigation bar calls this.
    void showTab(int index);

Q_SIGNALS:
    void activeViewChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QSplitter *m_split = nullptr;
    QStackedWidget *m_tabViewItem = nullptr;
    NavigationBarViewController *m_navigationBar = nullptr;
    navigationTabs m_activeView = navigationTabs::dashboard;
    int m_activeViewIndex = 0;
    QPixmap *m_background = nullptr;
};

// The shell of the main window; none before the main window has loaded.
inline QPointer<ShellViewController> shellView;
