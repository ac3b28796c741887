/*
 * Builds the frame shared by small client dialogs: a heading, an empty form the caller fills, and
 * a row with a cancel and an add button. Cancel is wired to reject() here, while the add button
 * gets no connection and is handed back through addButton, which must point to a valid variable.
 */
#include "clients/ClientDialogLayout.h"

#include "shell/Theme.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ClientDialogLayout {

QFormLayout *build(QDialog *dialog, const QString &title, const QString &addTitle, QPushButton **addButton)
{
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(Theme::pageMargin, Theme::pageMargin - 4, Theme::pageMargin, Theme::spacingLarge);
    layout->setSpacing(Theme::spacingLarge);
    auto *heading = new QLabel(title, dialog);
    heading->setProperty("role", QStringLiteral("sectionTitle"));
    heading->setFont(Theme::sectionTitleFont(heading->font()));
    layout->addWidget(heading);
    // Made without a parent because addLayout() puts it under the dialog's layout, which then owns
    // it; the returned pointer is for adding rows, not for deleting.
    auto *form = new QFormLayout;
    form->setSpacing(Theme::spacing);
    layout->addLayout(form);
    layout->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Abbrechen"), dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *add = new QPushButton(addTitle, dialog);
    add->setObjectName(QStringLiteral("btnAdd"));
    add->setProperty("role", QStringLiteral("primary"));
    add->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    layout->addLayout(buttons);
    *addButton = add;
    return form;
}

}
