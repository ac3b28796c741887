/*
 * Builds a page with its title at the top, coloured by the style sheet through the label's role
 * and sized by the theme's font.
 */
#include "shell/ShellPage.h"

#include "shell/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

ShellPage::ShellPage(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::pageMargin + 8, Theme::pageMargin + 4, Theme::pageMargin + 8, Theme::pageMargin + 4);
    auto *header = new QLabel(title);
    header->setObjectName(QStringLiteral("pageTitle"));
    header->setProperty("role", QStringLiteral("pageTitle"));
    header->setFont(Theme::pageTitleFont(header->font()));
    layout->addWidget(header);
    // Takes up the remaining height, which keeps the title from drifting to the middle.
    layout->addStretch(1);
}
