#pragma once
// Previews PDF documents one at a time ("2/5", previous and next) and saves
// them all into a folder the user picks, the desktop to begin with.

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <memory>

class PdfGeneratorBase;
class QBuffer;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPdfView;
class QPushButton;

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
    QPdfView *webView = nullptr;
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

Q_SIGNALS:
    // The documents were handed to printing; the page has closed.
    void saved();

private:
    void showCurrentDocument();
    void updateNavigationButtons();

    QByteArray m_pdf;
    QBuffer *m_buffer = nullptr;
};
