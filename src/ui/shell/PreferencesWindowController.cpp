/*
 * Keeps the preferences panes in the tabs of a separate window that can be closed and shown again.
 * The constructor fills the tabs with placeholder pages and one real pane; setPane() later swaps a
 * page for a real one under the same index and title. Callers address tabs by index, so the order
 * of the tabs is fixed.
 */
#include "shell/PreferencesWindowController.h"

#include "shell/PreferencesTherapistViewController.h"
#include "shell/ShellPage.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

PreferencesWindowController::PreferencesWindowController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Einstellungen"));
    // Closing just hides the window, so its panes survive until the next showWindow().
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    // The order of these calls must match the Pane enum.
    m_tabs->addTab(new ShellPage(QStringLiteral("Allgemein")), QStringLiteral("Allgemein"));
    m_tabs->addTab(new PreferencesTherapistViewController, QStringLiteral("Therapeut"));
    m_tabs->addTab(new ShellPage(QStringLiteral("Sessionvorlagen")), QStringLiteral("Sessionvorlagen"));
    m_tabs->addTab(new ShellPage(QStringLiteral("Dokumentvorlagen")), QStringLiteral("Dokumentvorlagen"));
    m_tabs->addTab(new ShellPage(QStringLiteral("Finanzen")), QStringLiteral("Finanzen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    resize(640, 520);
    // A window of its own: it closes with the keys a dialog closes with.
    QList<QKeySequence> closing = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // Two shortcuts with the same keys in one window are ambiguous to Qt, and then neither
        // raises activated. Where the platform's close keys already include Ctrl+W, it is not
        // added twice.
        if (!closing.contains(keys))
            closing.append(keys);
    }
    for (const QKeySequence &keys : closing) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

void PreferencesWindowController::showWindow(int tabIndex)
{
    show();
    raise();
    activateWindow();
    // An index outside the tabs still shows the window, on the tab last used.
    if (tabIndex >= 0 && tabIndex < m_tabs->count())
        m_tabs->setCurrentIndex(tabIndex);
}

void PreferencesWindowController::setPane(int index, QWidget *pane)
{
    if (index < 0 || index >= m_tabs->count()) {
        // With no page to replace, the pane becomes a new last tab named by its window title.
        m_tabs->addTab(pane, pane->windowTitle());
        return;
    }
    const QString title = m_tabs->tabText(index);
    QWidget *old = m_tabs->widget(index);
    // Noted before the removal, since removeTab() makes another tab current if this one was.
    const bool wasCurrent = m_tabs->currentIndex() == index;
    m_tabs->removeTab(index);
    m_tabs->insertTab(index, pane, title);
    // removeTab() does not delete the page; deleting it later lets its pending events finish
    // first.
    old->deleteLater();
    if (wasCurrent)
        m_tabs->setCurrentIndex(index);
}
