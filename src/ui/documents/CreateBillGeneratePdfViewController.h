#pragma once
// Previews PDF documents one at a time ("2/5", previous and next) and saves
// them all into a folder the user picks, the desktop to begin with. Each
// document is printed into memory and its pages drawn by QtPdf.

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <memory>

class PdfGeneratorBase;
class QBuffer;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class CreateBillGeneratePdfViewController : public QWidget
{
    Q_OBJECT
public:
    explicit CreateBillGeneratePdfViewController(QList<std::shared_ptr<PdfGeneratorBase>> documents = {},
                                                 QWidget *parent = nullptr);
    ~CreateBillGeneratePdfViewController() override;

    // Shows the first document; whoever presents the page calls it after
    // filling the list (the constructor does for its argument).
    void setPdfGeneratorList(QList<std::shared_ptr<PdfGeneratorBase>> documents);

    QList<std::shared_ptr<PdfGeneratorBase>> pdfGeneratorList;
    int shownIndex = 0;
    int nrOfDocs = 0;

    QLineEdit *pathSelector = nullptr;
    QScrollArea *webView = nullptr;
    QLabel *lblStatus = nullptr;
    QPushButton *btnPrev = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnSave = nullptr;
    QPdfDocument *document = nullptr;

public Q_SLOTS:
    void BtnSave_Clicked();
    void btnNextClicked();
    void btnPrevClicked();
    void chooseFolder();

protected:
    void resizeEvent(QResizeEvent *event) override;

Q_SIGNALS:
    // The documents were handed to printing; the page has closed.
    void saved();

private:
    void showCurrentDocument();
    void updateNavigationButtons();
    void renderPages();

    QByteArray m_pdf;
    QBuffer *m_buffer = nullptr;
    QVBoxLayout *m_pages = nullptr;
    int m_renderedWidth = 0;
};
