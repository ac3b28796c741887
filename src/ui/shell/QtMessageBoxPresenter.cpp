#include "shell/QtMessageBoxPresenter.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Qt sizes an alert by its bold first line and wraps the smaller text below
// to that width, so a one-word header ("Erfolgreich!") squeezed the text into
// a column and left the window manager no room for the title. The smaller
// text keeps its lines up to a readable width, and the box is wide enough for
// its title beside a window manager's buttons.
void fitToTexts(QMessageBox &box, const QString &informativeText)
{
    constexpr int readableWidth = 360;
    constexpr int titleButtons = 150;
    box.ensurePolished();
    if (auto *info = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        info->ensurePolished();
        const QFontMetrics metrics(info->font());
        int longest = 0;
        for (const QString &line : informativeText.split(QLatin1Char('\n')))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        info->setMinimumWidth(std::min(longest + 2, readableWidth));
    }
    QFont title = box.font();
    title.setBold(true);
    if (auto *buttons = box.findChild<QDialogButtonBox *>())
        buttons->setMinimumWidth(QFontMetrics(title).horizontalAdvance(box.windowTitle()) + titleButtons);
}

}

AlertResponse QtMessageBoxPresenter::run(const AlertRequest &request)
{
    QWidget *parent = QApplication::activeWindow();
    QMessageBox box(parent);
    box.setWindowTitle(QApplication::applicationName());
    if (!parent) {
        // No window of ours to sit on (a second start, an alert before the
        // login window): it must not open behind other programs' windows.
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        QTimer::singleShot(0, &box, [&box] {
            box.raise();
            box.activateWindow();
        });
    }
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
    // Escape and the window's close button answer with the last button, as
    // with "Nein" of a question; Qt finds none by itself among three.
    box.setEscapeButton(buttons.last());

    // The message text is the alert's bold first line.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }

    QLineEdit *input = nullptr;
    QWidget *accessory = nullptr;
    if (request.accessory == AlertRequest::Accessory::TextInput
        || request.accessory == AlertRequest::Accessory::PasswordInput) {
        input = new QLineEdit;
        input->setFixedSize(200, 24);
        if (request.accessory == AlertRequest::Accessory::PasswordInput)
            input->setEchoMode(QLineEdit::Password);
        accessory = input;
    } else if (request.accessory == AlertRequest::Accessory::ScrollableText) {
        auto *text = new QPlainTextEdit;
        text->setPlainText(request.accessoryText);
        text->setReadOnly(true);
        text->setFixedSize(300, 200);
        accessory = text;
    }
    // The accessory goes under the texts, above the buttons.
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    auto *buttonBox = box.findChild<QDialogButtonBox *>();
    if (accessory && grid && buttonBox) {
        const int column = grid->columnCount() > 2 ? 2 : 1;
        grid->removeWidget(buttonBox);
        const int row = grid->rowCount();
        grid->addWidget(accessory, row, column, 1, grid->columnCount() - column, Qt::AlignLeft);
        grid->addWidget(buttonBox, row + 1, 0, 1, grid->columnCount());
    } else if (accessory && grid) {
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
    fitToTexts(box, request.informativeText);
    if (input)
        input->setFocus();

    box.exec();
    AlertResponse response;
    const int index = int(buttons.indexOf(box.clickedButton()));
    response.button = index >= 0 ? AlertResponse::FirstButton + index : 0;
    if (input)
        response.inputText = input->text();
    return response;
}
