/*
 * Holds the pages in a stack beside the navigation bar and keeps the stack, the stored active tab
 * and the activeViewChanged signal in step. A switch enters at SelectTab, goes to the navigation
 * bar and comes back through showTab, which changes the page. A tab's raw value is also its index
 * in the stack, and finding or replacing a page rests on that. The widget also paints a cached
 * background and may start the first-run wizard when it is shown.
 */
#include "shell/ShellViewController.h"

#include "shell/CountryLocalization.h"
#include "shell/NavigationBarViewController.h"
#include "shell/SaveHook.h"
#include "shell/ShellHooks.h"
#include "shell/ShellPage.h"
#include "shell/TherapistAccess.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QSvgRenderer>

std::optional<ShellViewController::navigationTabs> ShellViewController::tabFromRawValue(int raw)
{
    // Valid values run from 0 to 8; both -1 and 9 give nothing, so the cast below only sees real
    // tabs.
    if (raw < 0 || raw >= tabCount)
        return std::nullopt;
    return navigationTabs(raw);
}

QString ShellViewController::tabTitle(navigationTabs tab)
{
    switch (tab) {
    case navigationTabs::dashboard:
        return QStringLiteral("Dashboard");
    case navigationTabs::addSession:
        return QStringLiteral("Session hinzufügen");
    case navigationTabs::viewSession:
        return QStringLiteral("Session bearbeiten");
    case navigationTabs::addTransaction:
        return QStringLiteral("Transaktion erstellen");
    case navigationTabs::viewProfile:
        return QStringLiteral("Profil ansehen");
    case navigationTabs::calendar:
        return QStringLiteral("Kalender");
    case navigationTabs::manageProfile:
        return QStringLiteral("Profil hinzufügen");
    case navigationTabs::export_:
        return QStringLiteral("Dateien exportieren");
    case navigationTabs::finances:
        return QStringLiteral("Finanzen");
    }
    return QString();
}

ShellViewController::ShellViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shell"));
    setAttribute(Qt::WA_StyledBackground, false);

    // The background is drawn once per size from the vector image; a missing
    // image leaves it empty.
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    m_tabViewItem = new QStackedWidget;
    m_tabViewItem->setObjectName(QStringLiteral("tabView"));
    // Added in the order of the raw values, so that index 5 of the stack is the calendar.
    for (int i = 0; i < tabCount; ++i)
        m_tabViewItem->addWidget(new ShellPage(tabTitle(navigationTabs(i))));
    m_navigationBar = new NavigationBarViewController(this);
    m_navigationBar->setMinimumWidth(230);
    m_navigationBar->setMaximumWidth(320);
    m_split->addWidget(m_navigationBar);
    m_split->addWidget(m_tabViewItem);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);
    // The program gives the application this sheet; a copy of it here would
    // make every page put in later style all its widgets afresh.
    if (qApp->styleSheet() != Theme::styleSheet())
        setStyleSheet(Theme::styleSheet());

    SaveHook::current().startAutoSave();
    shellView = this;
    showTab(0);
}

ShellViewController::~ShellViewController()
{
    // A pixmap is no QObject and has no parent to delete it.
    delete m_background;
}

QWidget *ShellViewController::page(navigationTabs tab) const
{
    return m_tabViewItem->widget(int(tab));
}

void ShellViewController::setPage(navigationTabs tab, QWidget *newPage)
{
    const int index = int(tab);
    QWidget *old = m_tabViewItem->widget(index);
    const bool wasCurrent = m_tabViewItem->currentIndex() == index;
    // The new page takes the index first and pushes the old one up by one: for tab 3 the old page
    // sits at 4 until it is removed. The pages behind it then return to their own indexes.
    m_tabViewItem->insertWidget(index, newPage);
    m_tabViewItem->removeWidget(old);
    old->deleteLater();
    // Removing the page in front makes the stack pick another one, so the new page is brought
    // forward here. The active tab stays the same and no signal is sent.
    if (wasCurrent)
        m_tabViewItem->setCurrentIndex(index);
}

void ShellViewController::SelectTab(navigationTabs tab)
{
    m_navigationBar->SelectTab(int(tab));
}

void ShellViewController::showTab(int index)
{
    const std::optional<navigationTabs> tab = tabFromRawValue(index);
    if (!tab)
        return;
    m_tabViewItem->setCurrentIndex(index);
    m_activeViewIndex = index;
    m_activeView = *tab;
    // Sent after the members are set, so a slot that reads activeView sees the new tab. It is sent
    // even if that tab was already active.
    Q_EMIT activeViewChanged(index);
}

void ShellViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Compared in device pixels: 1000 by 700 at a ratio of 1.5 needs a pixmap of 1500 by 1050, so
    // a change of scale redraws it as well.
    if (!m_background || m_background->size() != size() * devicePixelRatioF()) {
        delete m_background;
        m_background = nullptr;
        QSvgRenderer renderer(QStringLiteral(":/images/background1.svg"));
        if (renderer.isValid()) {
            m_background = new QPixmap(size() * devicePixelRatioF());
            m_background->setDevicePixelRatio(devicePixelRatioF());
            m_background->fill(Qt::transparent);
            QPainter p(m_background);
            renderer.setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
            renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size())));
        }
    }
    if (m_background)
        painter.drawPixmap(0, 0, *m_background);
}

void ShellViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimised, and do not
    // start the wizard.
    if (event->spontaneous())
        return;
    TherapistAccess *therapist = TherapistAccess::current();
    const auto &wizard = shellHooks().showFirstRunWizard;
    if (!therapist || !wizard)
        return;
    // The first login takes precedence; a missing localization is looked at only when it is not
    // the first login.
    if (therapist->firstLogin())
        wizard(false);
    else if (!activeLocalization())
        wizard(true);
}
