/*
 * Lets the user give a reference number by hand and hands it to whoever asked through
 * BillCodeRequest::pickByHand. install() sets that handler, which builds a new window for each
 * request, gives it the reason and waits in pick() for the answer. The list of used numbers is
 * only a help for filling the field; the field alone decides the result. A number is returned only
 * after btnUseBillCode() has accepted it, and any other way of closing gives no value.
 */
#include "finances/NewBillCodeWindow.h"

#include "model/AccElement.h"
#include "accounting/CreateBillCode.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistRecordAccess.h"
#include "shell/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

// Without a parent the active window is taken, because window modality blocks only the windows the
// dialog belongs to.
NewBillCodeWindow::NewBillCodeWindow(QWidget *parent) : QDialog(parent ? parent : QApplication::activeWindow())
{
    setWindowTitle(QStringLiteral("Referenznummer wählen"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Referenznummer selbst vergeben"));
    title->setProperty("role", "sectionTitle");
    layout->addWidget(title);
    m_reason = new QLabel;
    m_reason->setWordWrap(true);
    m_reason->hide();
    layout->addWidget(m_reason);
    auto *hint = new QLabel(QStringLiteral("Schließen Sie das Fenster, um die nächste Nummer automatisch zu vergeben."));
    hint->setProperty("role", "secondary");
    hint->setWordWrap(true);
    layout->addWidget(hint);

    m_selector = new QComboBox;
    m_selector->addItems({QStringLiteral("Verwendete Nummern der Einnahmen"),
                          QStringLiteral("Verwendete Nummern der Ausgaben")});
    layout->addWidget(m_selector);
    m_table = new QListWidget;
    layout->addWidget(m_table, 1);

    auto *row = new QHBoxLayout;
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("Neue Referenznummer"));
    m_use = new QPushButton(QStringLiteral("Nummer verwenden"));
    m_use->setProperty("role", "primary");
    m_use->setDefault(true);
    row->addWidget(m_field, 1);
    row->addWidget(m_use);
    layout->addLayout(row);

    // Connected after addItems(), which has already moved the index from -1 to 0, so that change
    // does not reach the handler. The first fill is done by reload() at the end, when all widgets
    // exist.
    connect(m_selector, &QComboBox::currentIndexChanged, this, [this](int index) { tableSelectorChanged(index); });
    connect(m_table, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(m_use, &QPushButton::clicked, this, [this] { btnUseBillCode(); });
    resize(360, 420);
    reload();
}

// Gives one entry per transaction in list order. Those without a number keep their place and
// shared numbers appear repeatedly, so a row of the table is also an index into this list. With no
// current therapist the list is empty.
QStringList NewBillCodeWindow::codesOf(bool spendings)
{
    const Therapist *t = TherapistManager::currentTherapist;
    if (!t)
        return {};
    QStringList codes;
    for (const AccElement *e : spendings ? t->prop_accElementsSpendings() : t->prop_accElements())
        codes.append(e->billCode().isNull() ? QStringLiteral("") : e->billCode());
    return codes;
}

QStringList NewBillCodeWindow::billCodes() const
{
    // Index 0 of the selector means earnings and anything else spendings, which ties this to the
    // order of the two items added in the constructor.
    return codesOf(m_selectedTable != 0);
}

void NewBillCodeWindow::reload()
{
    // Another list leaves the field as it is.
    const QSignalBlocker block(m_table);
    // Clearing a list with a selected row can emit itemSelectionChanged, and selectionChanged()
    // would then write to the field. The blocker silences the widget and not its model, so the
    // view still redraws.
    m_table->clear();
    m_table->addItems(billCodes());
}

void NewBillCodeWindow::tableSelectorChanged(int index)
{
    m_selectedTable = index;
    reload();
}

void NewBillCodeWindow::selectionChanged()
{
    // The row is -1 when there is no current item. The codes are read afresh, so the upper bound
    // guards against a list that has become shorter since the table was filled.
    const int row = m_table->currentRow();
    const QStringList codes = billCodes();
    if (row >= 0 && row < codes.size())
        m_field->setText(codes.at(row));
}

void NewBillCodeWindow::btnUseBillCode()
{
    // Both refusals return before accept(), so the window stays open and the text can be
    // corrected.
    const QString code = m_field->text().trimmed();
    if (code.isEmpty()) {
        MessageBox::Warning(QStringLiteral("Bitte geben Sie eine Rechnungsnummer ein"));
        return;
    }
    // A number is never given twice, nor a look-alike of it: earnings,
    // spendings and every number the manager issued or recorded count.
    if (TherapistRecordAccess().isBillCodeGiven(code)) {
        MessageBox::Warning(QStringLiteral("Diese Rechnungsnummer wird bereits verwendet"));
        return;
    }
    accept();
}

void NewBillCodeWindow::setReason(const QString &text)
{
    m_reason->setText(text);
    // An empty reason hides the label, so it takes no space in the layout.
    m_reason->setVisible(!text.isEmpty());
}

QString NewBillCodeWindow::reason() const
{
    return m_reason->text();
}

std::optional<QString> NewBillCodeWindow::pick()
{
    // exec() blocks until the window closes. Escape and the close button count as rejection and
    // give nullopt, even if a number was typed.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_field->text();
}

void NewBillCodeWindow::install(QWidget *owner)
{
    // The handler may run long after this call, so the owner is held by a QPointer, which turns
    // null when the widget is destroyed.
    BillCodeRequest::pickByHand = [owner = QPointer<QWidget>(owner)](bool) {
        // Right after a question box has closed no window is active yet (a
        // Storno asks first): without a parent the window would sink behind
        // the main window, which then takes clicks while a number is pending.
        QWidget *parent = QApplication::activeWindow();
        if (!parent && owner)
            parent = owner->window();
        NewBillCodeWindow window(parent);
        // The reason is read at the time of the request, and must be set before pick() blocks.
        window.setReason(BillCodeRequest::reason);
        return window.pick();
    };
}
