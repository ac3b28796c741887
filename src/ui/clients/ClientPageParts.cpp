#include "clients/ClientPageParts.h"

#include "clients/PersonPropertyTextboxes.h"
#include "shell/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ClientPageParts {

QFrame *card(const QString &title, QWidget *parent, QVBoxLayout **body)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("role", QStringLiteral("card"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    layout->setSpacing(Theme::spacing);
    auto *heading = new QLabel(title, frame);
    heading->setProperty("role", QStringLiteral("sectionTitle"));
    heading->setFont(Theme::sectionTitleFont(heading->font()));
    layout->addWidget(heading);
    *body = layout;
    return frame;
}

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(PersonPropertyTextboxes::labelWidth);
    return label;
}

QLineEdit *lineEdit(const QString &objectName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    return field;
}

QVBoxLayout *pageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(Theme::pageMargin, Theme::spacingLarge, Theme::pageMargin, Theme::pageMargin);
    layout->setSpacing(Theme::spacingLarge);
    return layout;
}

QWidget *scrolled(QWidget *page)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    return scroll;
}

}
