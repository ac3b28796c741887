#include "account/LoginMessages.h"

#include <QMessageBox>

void WidgetLoginMessages::Show(const QString &text)
{
    QMessageBox box(m_parent);
    box.setText(text);
    box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    box.exec();
}

void WidgetLoginMessages::Show(const QString &text, const QString &header)
{
    QMessageBox box(m_parent);
    box.setText(header);
    box.setInformativeText(text);
    box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    box.exec();
}
