/*
 * Shows a list of generated PDF documents as page images in a scroll area and writes all of them
 * to a chosen folder. Setting the list starts at its first document; showing one loads its bytes
 * through a buffer into a single QPdfDocument and draws the pages to fit the viewport. Previous
 * and next move the index and load again, while a new width only redraws the loaded document.
 * Bytes, buffer and QPdfDocument depend on one another, so the order in which they are released
 * matters.
 */
#include "documents/CreateBillGeneratePdfViewController.h"

#include "documents/PdfGeneratorBase.h"
#include "shell/FileDialog.h"
#include "shell/Theme.h"

#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>

CreateBillGeneratePdfViewController::CreateBillGeneratePdfViewController(
    QList<std::shared_ptr<PdfGeneratorBase>> documents, QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("PDF-Vorschau"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(Theme::pageMargin, Theme::pageMargin, Theme::pageMargin, Theme::pageMargin);
    outer->setSpacing(Theme::spacing);

    document = new QPdfDocument(this);
    webView = new QScrollArea;
    webView->setWidgetResizable(true);
    webView->setBackgroundRole(QPalette::Dark);
    auto *host = new QWidget;
    m_pages = new QVBoxLayout(host);
    m_pages->setContentsMargins(Theme::spacing, Theme::spacing, Theme::spacing, Theme::spacing);
    m_pages->setSpacing(Theme::spacing);
    m_pages->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    webView->setWidget(host);
    outer->addWidget(webView, 1);

    auto *navigation = new QHBoxLayout;
    btnPrev = new QPushButton(QStringLiteral("Zurück"));
    lblStatus = new QLabel;
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setMinimumWidth(60);
    btnNext = new QPushButton(QStringLiteral("Weiter"));
    navigation->addStretch(1);
    navigation->addWidget(btnPrev);
    navigation->addWidget(lblStatus);
    navigation->addWidget(btnNext);
    navigation->addStretch(1);
    outer->addLayout(navigation);

    auto *target = new QHBoxLayout;
    target->addWidget(new QLabel(QStringLiteral("Zielordner:")));
    pathSelector = new QLineEdit(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    pathSelector->setReadOnly(true);
    target->addWidget(pathSelector, 1);
    auto *choose = new QPushButton(QStringLiteral("Auswählen…"));
    target->addWidget(choose);
    btnSave = new QPushButton(QStringLiteral("Speichern"));
    btnSave->setProperty("role", "primary");
    btnSave->setDefault(true);
    target->addWidget(btnSave);
    outer->addLayout(target);

    connect(btnPrev, &QPushButton::clicked, this, &CreateBillGeneratePdfViewController::btnPrevClicked);
    connect(btnNext, &QPushButton::clicked, this, &CreateBillGeneratePdfViewController::btnNextClicked);
    connect(choose, &QPushButton::clicked, this, &CreateBillGeneratePdfViewController::chooseFolder);
    connect(btnSave, &QPushButton::clicked, this, &CreateBillGeneratePdfViewController::BtnSave_Clicked);
    connect(pathSelector, &QLineEdit::textChanged, this,
            [this](const QString &path) { btnSave->setEnabled(!path.isEmpty()); });
    // The path was filled before the connection above existed, so the button's first state is set
    // by hand.
    btnSave->setEnabled(!pathSelector->text().isEmpty());
    resize(720, 860);
    // Comes last because it fills the labels, buttons and page layout created above.
    setPdfGeneratorList(std::move(documents));
}

CreateBillGeneratePdfViewController::~CreateBillGeneratePdfViewController()
{
    // m_pdf is destroyed right after this body, while the document and its buffer live on as child
    // objects until the base destructor runs. Closing here ends the reading while the bytes still
    // exist.
    document->close();
}

void CreateBillGeneratePdfViewController::setPdfGeneratorList(QList<std::shared_ptr<PdfGeneratorBase>> documents)
{
    pdfGeneratorList = std::move(documents);
    shownIndex = 0;
    // Must run before the button update, which relies on the count taken here.
    showCurrentDocument();
    updateNavigationButtons();
}

void CreateBillGeneratePdfViewController::showCurrentDocument()
{
    nrOfDocs = int(pdfGeneratorList.size());
    if (nrOfDocs == 0) {
        lblStatus->clear();
        return;
    }
    // QPdfDocument reads from its device for as long as it is open, so it is closed before the
    // buffer goes. The buffer in turn points at m_pdf, so it goes before the bytes are replaced.
    document->close();
    delete m_buffer;
    m_pdf = pdfGeneratorList.at(shownIndex)->PdfData();
    // QBuffer keeps a pointer to the array and makes no copy, which is why the bytes are held in a
    // member.
    m_buffer = new QBuffer(&m_pdf, this);
    m_buffer->open(QIODevice::ReadOnly);
    document->load(m_buffer);
    renderPages();
    lblStatus->setText(QString::number(shownIndex + 1) + QLatin1Char('/') + QString::number(nrOfDocs));
}

void CreateBillGeneratePdfViewController::renderPages()
{
    // takeAt hands over the layout item but leaves its widget alive, so both are deleted;
    // otherwise the old pages would stay visible.
    while (QLayoutItem *item = m_pages->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Room for the vertical scroll bar is set aside whether or not it shows, so the pages still
    // fit once it appears. Pages are never narrower than 200.
    const int width = qMax(200, webView->viewport()->width() - 2 * Theme::spacing - webView->verticalScrollBar()->sizeHint().width());
    m_renderedWidth = webView->viewport()->width();
    const qreal ratio = devicePixelRatioF();
    for (int page = 0; page < document->pageCount(); ++page) {
        const QSizeF points = document->pagePointSize(page);
        // Guards the division below against a page without width.
        if (points.isEmpty())
            continue;
        // The height follows the page's proportions: 595 by 842 points at a width of 600 gives
        // 849.
        const QSize size(width, qRound(width * points.height() / points.width()));
        // Pages carry no background of their own.
        QImage image(size * ratio, QImage::Format_RGB32);
        image.fill(Theme::paper);
        QPainter(&image).drawImage(0, 0, document->render(page, size * ratio));
        // Set only after painting, so that the drawing above works in device pixels. At a ratio of
        // 2, a page 600 wide holds 1200 pixels and still shows at 600.
        image.setDevicePixelRatio(ratio);
        auto *label = new QLabel;
        label->setPixmap(QPixmap::fromImage(image));
        label->setFixedSize(size);
        m_pages->addWidget(label);
    }
}

void CreateBillGeneratePdfViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change in height alone keeps the images, since only the width decides their size.
    if (nrOfDocs > 0 && webView->viewport()->width() != m_renderedWidth)
        renderPages();
}

void CreateBillGeneratePdfViewController::updateNavigationButtons()
{
    if (nrOfDocs == 1) {
        btnNext->setEnabled(false);
        btnPrev->setEnabled(false);
        return;
    }
    const bool last = nrOfDocs > 0 && shownIndex == nrOfDocs - 1;
    btnNext->setEnabled(!last);
    btnPrev->setEnabled(shownIndex > 0);
}

void CreateBillGeneratePdfViewController::btnNextClicked()
{
    // Repeats the limit the buttons set, as this public slot can also be called directly. An empty
    // list ends here too, because 0 >= -1.
    if (shownIndex >= nrOfDocs - 1)
        return;
    ++shownIndex;
    updateNavigationButtons();
    showCurrentDocument();
}

void CreateBillGeneratePdfViewController::btnPrevClicked()
{
    if (shownIndex < 1)
        return;
    --shownIndex;
    updateNavigationButtons();
    showCurrentDocument();
}

void CreateBillGeneratePdfViewController::chooseFolder()
{
    // Without a chosen folder the old path stays. A new one updates the save button through
    // textChanged.
    if (const std::optional<QUrl> folder =
            FileDialog::OpenFolder(QStringLiteral("Zielordner für die PDF-Dokumente auswählen"), QStringLiteral("Auswählen")))
        pathSelector->setText(folder->toLocalFile());
}

void CreateBillGeneratePdfViewController::BtnSave_Clicked()
{
    const QString folder = pathSelector->text();
    if (folder.isEmpty())
        return;
    // Each path is the folder plus the generator's own file name, so the names must differ within
    // the list.
    for (const std::shared_ptr<PdfGeneratorBase> &generator : pdfGeneratorList)
        generator->CreatePdf(QUrl::fromLocalFile(QDir(folder).filePath(generator->fileName)));
    Q_EMIT saved();
    close();
}
