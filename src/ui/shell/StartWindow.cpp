/*
 * Lays out a title, a wrapped notice and a closing button in one column, all in the constructor.
 */
#include "shell/StartWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StartWindow::StartWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Sorvalin"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 30, 36, 26);
    auto *title = new QLabel(QStringLiteral("Sorvalin"));
    QFont f = title->font();
    // Twice the desktop's own size, so its scaling is kept: 10 points become 20.
    f.setPointSizeF(f.pointSizeF() * 2);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    auto *text = new QLabel(QStringLiteral(
        "Die Anmeldung ist in dieser Version noch nicht enthalten. Sie folgt als nächster Schritt; bis dahin "
        "kann noch kein Profil geöffnet werden."));
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addSpacing(12);
    auto *quit = new QPushButton(QStringLiteral("Beenden"));
    // Closes this window only; whether the program ends with it is up to the application's
    // settings.
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(quit, 0, Qt::AlignRight);
    setFixedWidth(440);
}
