/*
 * Shows a tab for each editable session template, built anew at every showing. m_toSave links the
 * two events: showEvent collects all templates in it, editable or not, and hideEvent saves them
 * after the session pages have reloaded their boxes.
 */
#include "protocols/PreferencesSessionBoxes.h"

#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "protocols/AddSessionSubViewController.h"
#include "protocols/ProtocolTemplateManager.h"
#include "protocols/SessionTemplateEditing.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/SessionTemplateView.h"
#include "protocols/Template.h"
#include "protocols/ViewSessionSubViewController.h"

#include <QTabWidget>
#include <QVBoxLayout>

PreferencesSessionBoxes::PreferencesSessionBoxes(QWidget *parent) : QWidget(parent), m_tabs(new QTabWidget)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
}

void PreferencesSessionBoxes::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Therapist *therapist = TherapistManager::currentTherapist;
    Settings *settings = therapist ? therapist->settings() : nullptr;
    // Emptied before the settings are tested, so without settings the next hiding saves nothing.
    m_toSave.clear();
    while (m_tabs->count() > 0) {
        // Fetched before removeTab, which takes the page out without deleting it; deleteLater does
        // that.
        QWidget *page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        page->deleteLater();
    }
    if (!settings)
        return;
    for (const auto &tpl : SessionTemplateEditing::sortedByPosition(settings->templateLibrary().sessionTemplates)) {
        m_toSave.append(tpl);
        if (tpl->editable())
            m_tabs->addTab(new SessionTemplateView(tpl), tpl->name().value_or(QString()));
    }
}

void PreferencesSessionBoxes::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Each hook is empty until a page of its kind has been shown.
    if (ViewSessionSubViewController::reloadProtocolBoxes)
        ViewSessionSubViewController::reloadProtocolBoxes();
    if (AddSessionSubViewController::reloadProtocolBoxes)
        AddSessionSubViewController::reloadProtocolBoxes();
    for (const auto &tpl : m_toSave)
        ProtocolTemplateManager::Save(*tpl);
}
