#include "shell/ShellPage.h"

#include <QLabel>
#include <QVBoxLayout>

ShellPage::ShellPage(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    auto *header = new QLabel(title);
    header->setObjectName(QStringLiteral("pageTitle"));
    QFont f = header->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    header->setFont(f);
    layout->addWidget(header);
    layout->addStretch(1);
}
