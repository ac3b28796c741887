/*
 * Shows one year's figures of the current therapist as a column of labels and, below it, a
 * scrollable list of spendings per category. The constructor builds the fixed rows, and refresh()
 * fills them from a FinanceSummary and rebuilds the category rows. While the widget is visible it
 * listens to the therapist's store, and changes that touch the figures end in scheduleRefresh(),
 * which gathers them into one refresh(). Hiding the widget or swapping the store cuts these
 * connections; showing it connects them again and recomputes.
 */
#include "finances/FinancesDetailViewController.h"

#include "model/AccElement.h"
#include "accounting/Money.h"
#include "controls/WordBreakingLabel.h"
#include "model/CoreDataManager.h"
#include "model/Settings.h"
#include "model/PracticeIndex.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/CountryLocalization.h"
#include "shell/Theme.h"
#include "store/Context.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One row of the figures table. The name is the object name of the value label, by which refresh()
// and figureText() find it again; the member pointer says which field of the summary the row
// shows.
struct Figure
{
    const char *name;
    // UTF-8 text, read with fromUtf8 because of possible umlauts, while the name is read as
    // Latin-1.
    const char *label;
    double FinanceSummary::*value;
    bool strong;
};

// The order here is the order of the rows on screen. A new figure needs just an entry here, as the
// constructor and refresh() both loop over this table.
const Figure figures[] = {
    {"sessionEarningsSumNumber", "Einnahmen aus Sessions", &FinanceSummary::sessionEarningsSumNumber, false},
    {"otherEarningsSumNumber", "Sonstige Einnahmen", &FinanceSummary::otherEarningsSumNumber, false},
    {"totalEarningsSumNumber", "Einnahmen gesamt", &FinanceSummary::totalEarningsSumNumber, true},
    {"totalSpendingsSumNumber", "Ausgaben gesamt", &FinanceSummary::totalSpendingsSumNumber, true},
    {"profitOfTimeFrameNumber", "Gewinn", &FinanceSummary::profitOfTimeFrameNumber, true},
    {"baseFreeAmountOfProfitNumber", "Grundfreibetrag", &FinanceSummary::baseFreeAmountOfProfitNumber, false},
    {"companyEarningsNumber", "Gewinn nach Freibetrag", &FinanceSummary::companyEarningsNumber, true},
};

}

FinancesDetailViewController::FinancesDetailViewController(QWidget *parent) : ObservableViewController(parent)
{
    setObjectName(QStringLiteral("financesDetail"));
    // A plain QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    layout->setSpacing(Theme::spacing);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("profitOfTimeFrameText"));
    m_title->setProperty("role", QStringLiteral("sectionTitle"));
    m_title->setFont(Theme::sectionTitleFont(m_title->font()));
    layout->addWidget(m_title);

    m_figures = new QGridLayout;
    m_figures->setHorizontalSpacing(Theme::spacingLarge);
    m_figures->setVerticalSpacing(Theme::spacingSmall);
    int row = 0;
    for (const Figure &f : figures) {
        auto *label = new QLabel(QString::fromUtf8(f.label), this);
        // Large sums take the room of the narrow column: the name wraps, never cut.
        label->setWordWrap(true);
        auto *value = new QLabel(this);
        value->setObjectName(QString::fromLatin1(f.name));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (f.strong) {
            QFont bold = value->font();
            bold.setBold(true);
            label->setFont(bold);
            value->setFont(bold);
        }
        m_figures->addWidget(label, row, 0);
        m_figures->addWidget(value, row, 1);
        // Both widgets of this row are kept so that showLocalization() can hide them together. The
        // row is found by its name, so renaming it in the table means renaming it here.
        if (qstrcmp(f.name, "baseFreeAmountOfProfitNumber") == 0)
            m_baseFreeRow = {label, value};
        ++row;
    }
    layout->addLayout(m_figures);

    auto *categoriesTitle = new QLabel(QStringLiteral("Ausgaben nach Kategorie"), this);
    categoriesTitle->setProperty("role", QStringLiteral("sectionTitle"));
    layout->addSpacing(Theme::spacing);
    layout->addWidget(categoriesTitle);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_accountingFinanceStackPanel = new QWidget(scroll);
    m_accountingFinanceStackPanel->setObjectName(QStringLiteral("accountingFinanceStackPanel"));
    auto *panelLayout = new QVBoxLayout(m_accountingFinanceStackPanel);
    panelLayout->setContentsMargins(0, 0, Theme::spacing, 0);
    m_categories = new QGridLayout;
    panelLayout->addLayout(m_categories);
    // The stretch takes the spare height, so a few categories stay together at the top.
    panelLayout->addStretch(1);
    m_categories->setHorizontalSpacing(Theme::spacingLarge);
    m_categories->setVerticalSpacing(Theme::spacingTiny);
    // The names give way to the amounts, which always show whole.
    m_categories->setColumnStretch(0, 1);
    // Set once the panel has its layout: a scroll area does not show a widget whose layout is
    // added later.
    scroll->setWidget(m_accountingFinanceStackPanel);
    layout->addWidget(scroll, 1);

    connect(this, &ObservableViewController::localizationChanged, this, &FinancesDetailViewController::showLocalization);
    // A restore swaps the store: let go of the old one, follow the new one.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this,
            &FinancesDetailViewController::stopFollowing);
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataDidSwap, this, [this] {
        // A hidden pane stays unconnected here, because showEvent() will follow the new store and
        // refresh.
        if (!isVisible())
            return;
        followRecords();
        refresh();
    });
    showLocalization();
}

void FinancesDetailViewController::showEvent(QShowEvent *event)
{
    ObservableViewController::showEvent(event);
    followRecords();
    refresh();
}

void FinancesDetailViewController::hideEvent(QHideEvent *event)
{
    ObservableViewController::hideEvent(event);
    // Hidden, it recomputes when shown again.
    stopFollowing();
}

// Cuts what followRecords() connected. The list is emptied too, so a second call does nothing.
void FinancesDetailViewController::stopFollowing()
{
    for (const QMetaObject::Connection &c : std::as_const(m_following))
        disconnect(c);
    m_following.clear();
}

void FinancesDetailViewController::followRecords()
{
    // Old connections go first: showEvent() and the store swap both lead here, and doubled
    // connections would report each change twice.
    stopFollowing();
    const Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist || !therapist->context())
        return;
    m_following << connect(therapist->context(), &store::Context::objectChanged, this,
                           &FinancesDetailViewController::objectChanged);
    // A rollback can change many values at once, so it schedules a refresh without looking at
    // keys.
    m_following << connect(therapist->context(), &store::Context::didRollback, this,
                           &FinancesDetailViewController::scheduleRefresh);
    // Brings the refresh that replaces the ellipses shown while the index was still being read.
    m_following << connect(PracticeIndex::of(therapist->context()), &PracticeIndex::ready, this,
                           &FinancesDetailViewController::scheduleRefresh);
}

void FinancesDetailViewController::objectChanged(store::ManagedObject *object, const QString &key)
{
    // What the year's figures are made of: payments, amounts and kinds of
    // the transactions, the two lists, the year and the own types.
    static const QSet<QString> transactionKeys = {AccElement::Keys::paid,    AccElement::Keys::paidAtDate,
                                                  AccElement::Keys::cbt_,    AccElement::Keys::type,
                                                  AccElement::Keys::oldType, AccElement::Keys::isCancelled,
                                                  store::isDeletedKey};
    static const QSet<QString> therapistKeys = {Therapist::Keys::accElements, Therapist::Keys::accElementsSpendings};
    // Of the period's two dates only the start is listed, so moving the end date schedules nothing
    // here.
    static const QSet<QString> settingsKeys = {Settings::Keys::financesFilterDateStart,
                                               Settings::Keys::customAccElementTypes};
    const Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return;
    // A transaction counts by its type and key alone, whereas the therapist and the settings must
    // be the very objects of the current login. A changed note on a transaction, for example,
    // matches no set and is ignored.
    const bool matters = (dynamic_cast<const AccElement *>(object) && transactionKeys.contains(key))
        || (object == therapist && therapistKeys.contains(key))
        || (object == therapist->settings() && settingsKeys.contains(key));
    if (matters)
        scheduleRefresh();
}

void FinancesDetailViewController::scheduleRefresh()
{
    // Many changes of one step (a bill paid with its sessions) refresh once.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh() runs, so that a change arriving during it can schedule the next
        // one. Visibility is asked again because the pane may have been hidden since; showEvent()
        // then catches up.
        m_refreshScheduled = false;
        if (isVisible())
            refresh();
    });
}

void FinancesDetailViewController::showLocalization()
{
    const auto country = localization();
    // Without a country the row of the allowance is hidden.
    const bool visible = country && country->FinanceView_FinanceSummaryTable_BaseFreeAmountVisibility;
    for (QWidget *w : std::as_const(m_baseFreeRow))
        w->setVisible(visible);
    // The profit after the allowance depends on the country as well.
    if (isVisible())
        scheduleRefresh();
}

bool FinancesDetailViewController::baseFreeAmountRowVisible() const
{
    // isHidden() tells whether the label itself was hidden, so the answer holds even while the
    // whole pane is not on screen. isVisible() would be false then.
    return !m_baseFreeRow.isEmpty() && !m_baseFreeRow.first()->isHidden();
}

// Without a therapist the texts stay as they are. While the practice index is still being read,
// the figures show an ellipsis and m_summary is an empty summary, so no half-read sums appear.
void FinancesDetailViewController::refresh()
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist)
        return;
    const QDate selected = FinanceSummary::selectedDate(therapist);
    m_title->setText(FinanceSummary::profitOfTimeFrameText(selected));
    // Right after the login the transactions are still being read.
    PracticeIndex *index = PracticeIndex::of(therapist->context());
    index->start();
    const bool ready = index->isReady();
    m_summary = ready ? FinanceSummary::compute(*therapist, selected) : FinanceSummary();
    for (const Figure &f : figures)
        if (auto *value = findChild<QLabel *>(QString::fromLatin1(f.name)))
            value->setText(ready ? Money::euroText(m_summary.*f.value) : QStringLiteral("…"));

    // takeAt() hands the item over to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted here, the widget first because it is reached through the item.
    while (QLayoutItem *item = m_categories->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int row = 0;
    for (const auto &[name, sum] : std::as_const(m_summary.categories)) {
        // A long name, an own type's single word too, takes more lines
        // rather than pushing its amount out of the narrow pane.
        auto *label = new WordBreakingLabel(name, m_accountingFinanceStackPanel);
        auto *value = new QLabel(Money::euroText(sum), m_accountingFinanceStackPanel);
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // Neither negative nor positive means zero as Money judges it; such categories stay listed
        // but step back in the secondary style.
        if (!Money::isNegative(sum) && !Money::isPositive(sum)) {
            label->setProperty("role", QStringLiteral("secondary"));
            value->setProperty("role", QStringLiteral("secondary"));
        }
        m_categories->addWidget(label, row, 0);
        m_categories->addWidget(value, row, 1);
        ++row;
    }
}

QList<std::pair<QString, QString>> FinancesDetailViewController::categoryRows() const
{
    QList<std::pair<QString, QString>> out;
    // A grid layout does not shrink its row count when items are taken out. After twelve
    // categories and then nine, rows 9 to 11 are still counted but hold no items, which the null
    // check skips.
    for (int row = 0; row < m_categories->rowCount(); ++row) {
        QLayoutItem *name = m_categories->itemAtPosition(row, 0);
        QLayoutItem *value = m_categories->itemAtPosition(row, 1);
        if (name && value)
            out.append({static_cast<QLabel *>(name->widget())->text(), static_cast<QLabel *>(value->widget())->text()});
    }
    return out;
}

// Reads the text shown, not the summary, so it can be the ellipsis. A name that no label carries
// gives a null string.
QString FinancesDetailViewController::figureText(const char *name) const
{
    const auto *value = findChild<QLabel *>(QString::fromLatin1(name));
    return value ? value->text() : QString();
}
