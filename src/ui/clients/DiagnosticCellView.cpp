/*
 * Arranges four labels in a grid of two rows and leaves their texts to the owner, who sets them
 * through the public members.
 */
#include "clients/DiagnosticCellView.h"

#include "shell/Theme.h"

#include <QGridLayout>
#include <QLabel>

DiagnosticCellView::DiagnosticCellView(QWidget *parent)
    : QWidget(parent)
    , textICD10Code(new QLabel(this))
    , textICD10Label(new QLabel(this))
    , textICD10From(new QLabel(this))
    , textICD10To(new QLabel(this))
{
    textICD10Code->setFont(Theme::sectionTitleFont(textICD10Code->font()));
    textICD10Label->setWordWrap(true);
    textICD10From->setProperty("role", QStringLiteral("secondary"));
    textICD10To->setProperty("role", QStringLiteral("secondary"));
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(Theme::spacingSmall, Theme::spacingSmall, Theme::spacingSmall, Theme::spacingSmall);
    layout->setHorizontalSpacing(Theme::spacing);
    layout->addWidget(textICD10Code, 0, 0);
    // Spans columns 1 and 2, so the wrapped label runs above both dates.
    layout->addWidget(textICD10Label, 0, 1, 1, 2);
    layout->addWidget(textICD10From, 1, 1);
    layout->addWidget(textICD10To, 1, 2);
    // Column 1 takes the spare width, which keeps the code narrow and moves the end date to the
    // right.
    layout->setColumnStretch(1, 1);
}
