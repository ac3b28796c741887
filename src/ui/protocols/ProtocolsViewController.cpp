/*
 * Builds a window with two tabs over one session and fills each tab's box editor from the
 * session's template. install() puts a hook into Session, the hook calls open(), and open()
 * creates the window, titles it with the session's date and runs LoadProtocols before showing it.
 * The editors and their callbacks work on the session's own records through raw pointers. That is
 * why the window closes when the store is swapped, when the session is deleted and when its
 * notifier goes away.
 */
#include "protocols/ProtocolsViewController.h"

#include "model/CoreDataManager.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/SessionBoxesView.h"
#include "protocols/Template.h"
#include "shell/Theme.h"

#include <QTabWidget>
#include <QVBoxLayout>

ProtocolsViewController::ProtocolsViewController(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_tabs(new QTabWidget(this))
    , m_shortProtocols(new SessionBoxesView)
    , m_longProtocols(new SessionBoxesView)
{
    setObjectName(QStringLiteral("protocolsWindow"));
    // Closing deletes the window, so a pointer returned by open() dangles afterwards unless it is
    // held in a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(800, 700);
    // A child takes over its parent's style sheet; only a window without parent has to set it
    // itself.
    if (!parent)
        setStyleSheet(Theme::styleSheet());
    m_shortProtocols->setObjectName(QStringLiteral("shortProtocols"));
    m_longProtocols->setObjectName(QStringLiteral("longProtocols"));
    // LoadProtocols sets the titles by index, so the short protocol must stay tab 0 and the long
    // one tab 1.
    m_tabs->addTab(m_shortProtocols, QString());
    m_tabs->addTab(m_longProtocols, QString());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    layout->addWidget(m_tabs);
    // The boxes hold the old store's records.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, &QWidget::close);
}

void ProtocolsViewController::LoadProtocols(Session *session)
{
    const std::shared_ptr<Template> tpl = session->sessionTemplate();
    const Template::Groups groups = tpl ? tpl->protocolStyles() : Template::Groups();
    // Gives null for a group the template lacks: with a single group, group(1) is null and the
    // long editor gets empty styles and an empty tab title.
    const auto group = [&](int i) { return i < groups.size() ? groups.at(i) : nullptr; };

    const auto setUp = [](SessionBoxesView *editor, const std::shared_ptr<ProtocolStyleGroup> &g,
                          const QList<ProtocolItem *> &items, std::function<void(ProtocolItem *)> append) {
        editor->Setup(items, g ? g->protocolElementStyles() : SessionBoxesModel::Styles(), std::move(append));
    };
    // The editor calls this to add an item. The list is read afresh each time and stored whole
    // through the setter, so items added earlier are kept.
    setUp(m_shortProtocols, group(0), session->prop_shortProtocols(), [session](ProtocolItem *item) {
        QList<ProtocolItem *> list = session->prop_shortProtocols();
        list.append(item);
        session->setProp_shortProtocols(list);
    });
    setUp(m_longProtocols, group(1), session->prop_longProtocols(), [session](ProtocolItem *item) {
        QList<ProtocolItem *> list = session->prop_longProtocols();
        list.append(item);
        session->setProp_longProtocols(list);
    });
    m_tabs->setTabText(0, group(0) ? group(0)->name().value_or(QString()) : QString());
    m_tabs->setTabText(1, group(1) ? group(1)->name().value_or(QString()) : QString());
    watch(session);
}

void ProtocolsViewController::watch(Session *session)
{
    store::ObjectNotifier *n = session->notifier();
    connect(n, &store::ObjectNotifier::changed, this, [this](const QString &key) {
        if (key == store::isDeletedKey)
            close();
    });
    // Covers a notifier that is destroyed without the deleted key having been reported.
    connect(n, &QObject::destroyed, this, &QWidget::close);
}

ProtocolsViewController *ProtocolsViewController::open(Session *session)
{
    auto *window = new ProtocolsViewController;
    const QDateTime date = session->dateTime();
    window->setWindowTitle(QStringLiteral("Protokolle vom ")
                           + (date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("?")));
    window->LoadProtocols(session);
    window->show();
    return window;
}

void ProtocolsViewController::install()
{
    Session::openProtocolsWindow = [](Session *session) {
        if (session)
            open(session);
    };
}
