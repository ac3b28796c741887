/*
 * Puts the new-client form and the deletion page into two tabs and lets manageProfileSection()
 * choose the one in front.
 */
#include "clients/ManageClientTabViewController.h"

#include "clients/ClientSelection.h"
#include "clients/ManageClientDeleteViewController.h"
#include "clients/ManageClientViewController.h"
#include "shell/Theme.h"

#include <QTabWidget>
#include <QVBoxLayout>

ManageClientTabViewController::ManageClientTabViewController(QWidget *parent)
    : QWidget(parent)
    , m_tabView(new QTabWidget(this))
    , m_form(new ManageClientViewController)
    , m_delete(new ManageClientDeleteViewController)
{
    setObjectName(QStringLiteral("manageProfile"));
    m_tabView->setObjectName(QStringLiteral("manageProfileTabs"));
    m_tabView->setDocumentMode(true);
    m_tabView->addTab(m_form, QStringLiteral("Neues Profil"));
    m_tabView->addTab(m_delete, QStringLiteral("Profil löschen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacing, Theme::spacing, Theme::spacing, Theme::spacing);
    layout->addWidget(m_tabView);

    // The section's integer value serves as the tab index, so the order of the addTab() calls must
    // match the values of ManageProfileSection. The current value is applied here, and the
    // observer handles later changes.
    m_tabView->setCurrentIndex(int(manageProfileSection().value()));
    manageProfileSection().observe(this, [this](ManageProfileSection section) {
        m_tabView->setCurrentIndex(int(section));
    });
}
