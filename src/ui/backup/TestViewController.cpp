/*
 * Builds a small window with a completing text field, an image and a button that starts a test
 * print. present() creates and shows the window. A click builds the document at once and hands it
 * to a timer; the printer, its page layout and the page size are set up only when the timer fires,
 * just before PrintOperation takes over.
 */
#include "backup/TestViewController.h"

#include "controls/AutoCompleteTextField.h"
#include "shell/PrintOperation.h"
#include "shell/Theme.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

TestViewController::TestViewController(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Testseite"));
    // A window of its own: the main window's theme does not reach it.
    setStyleSheet(Theme::styleSheet());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::pageMargin, Theme::pageMargin, Theme::pageMargin, Theme::pageMargin);
    layout->setSpacing(Theme::spacing);

    medicName = new AutoCompleteTextField(this);
    medicName->setObjectName(QStringLiteral("medicName"));
    medicName->setPlaceholderText(QStringLiteral("Auto-Vervollständigung"));
    layout->addWidget(medicName);

    testImage = new QLabel(this);
    testImage->setObjectName(QStringLiteral("testImage"));
    testImage->setPixmap(QIcon(QStringLiteral(":/desktop/sorvalin.svg")).pixmap(96, 96));
    testImage->setAlignment(Qt::AlignCenter);
    layout->addWidget(testImage, 1);

    testBtn = new QPushButton(QStringLiteral("Drucken testen"), this);
    testBtn->setObjectName(QStringLiteral("testBtn"));
    layout->addWidget(testBtn, 0, Qt::AlignRight);
    connect(testBtn, &QPushButton::clicked, this, &TestViewController::testBtn_Click);
}

TestViewController *TestViewController::present()
{
    // Each call makes a new window without a parent. It frees itself on closing, so the returned
    // pointer must not be used after that.
    auto *page = new TestViewController;
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(360, 280);
    page->show();
    page->raise();
    page->activateWindow();
    return page;
}

void TestViewController::testBtn_Click()
{
    // Shared, because the timer's function still needs the document after this method has
    // returned.
    auto document = std::make_shared<QTextDocument>();
    document->setHtml(QStringLiteral("Text"));
    // With the page as the timer's context, closing it during the wait drops the print.
    QTimer::singleShot(printDelayMs, this, [this, document] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                          QPageLayout::Point));
        // A document without a page size is printed with page numbers;
        // this one fills the paper inside the margins, as laid out on screen.
        const qreal dpi = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchX() : 96;
        // A4 less 10 pt on each side is 575 by 822 pt, about 7.99 by 11.42 inches; at 96 dpi the
        // page becomes about 767 by 1096 units.
        document->setPageSize(printer.pageLayout().paintRect(QPageLayout::Inch).size() * dpi);
        PrintOperation::run(*document, printer, this);
    });
}
