#include "shell/QtMessageBoxPresenter.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

AlertResponse QtMessageBoxPresenter::run(const AlertRequest &request)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QApplication::applicationName());
    switch (request.style) {
    case AlertRequest::Style::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case AlertRequest::Style::Informational:
        box.setIcon(QMessageBox::Information);
        break;
    case AlertRequest::Style::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    box.setText(request.messageText);
    box.setTextFormat(Qt::PlainText);
    if (!request.informativeText.isEmpty())
        box.setInformativeText(request.informativeText);

    QList<QAbstractButton *> buttons;
    const QStringList titles = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QPushButton *b = box.addButton(titles.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0)
            box.setDefaultButton(b);
        buttons.append(b);
    }
    if (titles.size() == 1)
        box.setEscapeButton(buttons.first());

    QLineEdit *input = nullptr;
    if (request.accessory == AlertRequest::Accessory::TextInput
        || request.accessory == AlertRequest::Accessory::PasswordInput) {
        input = new QLineEdit;
        input->setFixedSize(200, 24);
        if (request.accessory == AlertRequest::Accessory::PasswordInput)
            input->setEchoMode(QLineEdit::Password);
    } else if (request.accessory == AlertRequest::Accessory::ScrollableText) {
        auto *text = new QPlainTextEdit;
        text->setPlainText(request.accessoryText);
        text->setReadOnly(true);
        text->setFixedSize(300, 200);
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
            grid->addWidget(text, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (input) {
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
            grid->addWidget(input, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignRight);
        input->setFocus();
    }

    box.exec();
    AlertResponse response;
    const int index = int(buttons.indexOf(box.clickedButton()));
    response.button = index >= 0 ? AlertResponse::FirstButton + index : 0;
    if (input)
        response.inputText = input->text();
    return response;
}
