/*
 * Builds the pages of the setup wizard as Qt widgets: a heading, an optional picture and text and,
 * on some pages, labelled fields, an error line or two country buttons. The base constructor lays
 * out the frame and ends the text column with a stretch; derived constructors insert their widgets
 * before that stretch through addField() or content(). Typed texts stay in the public line edits
 * until the code that owns the page reads them. On the country page a click locks both buttons and
 * sends the country code; the answer unlocks them and, on success, runs finishedDelegate.
 */
#include "onboarding/CreateTherapistPages.h"

#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "onboarding/LocalizationRequest.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Side of the square picture. The label is fixed to the same width, so the text column starts at
// one place whatever the picture's own size.
constexpr int pictureSize = 72;
}

// m_content starts without a parent; addLayout() below hands it to the outer layout, which then
// owns it. An empty picture or text makes no label at all: the country page passes no picture, so
// its column begins at the left edge.
CreateTherapistTextPage::CreateTherapistTextPage(const QString &heading, const QString &text, const QString &picture,
                                                 QWidget *parent)
    : QWidget(parent), m_content(new QVBoxLayout)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::pageMargin);
    if (!picture.isEmpty()) {
        auto *image = new QLabel(this);
        image->setObjectName(QStringLiteral("picture"));
        image->setPixmap(QIcon(picture).pixmap(pictureSize, pictureSize));
        image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        image->setFixedWidth(pictureSize);
        layout->addWidget(image, 0, Qt::AlignTop);
    }
    m_content->setSpacing(Theme::spacingLarge);
    auto *title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("heading"));
    title->setProperty("role", QStringLiteral("pageTitle"));
    title->setFont(Theme::pageTitleFont(title->font()));
    title->setWordWrap(true);
    m_content->addWidget(title);
    if (!text.isEmpty()) {
        auto *body = new QLabel(text, this);
        body->setObjectName(QStringLiteral("text"));
        body->setWordWrap(true);
        m_content->addWidget(body);
    }
    layout->addLayout(m_content, 1);
    // Fields added later go above the stretch.
    m_content->addStretch(1);
}

// Inserts at count() - 1, the place of the closing stretch, so the stretch moves down and fields
// keep the order of the calls. On the address page the column first holds heading, text and
// stretch: the street goes in at index 2, the city at index 3, and the stretch ends up at 4. The
// page owns the returned field.
QLineEdit *CreateTherapistTextPage::addField(const QString &label, const char *objectName, const QString &placeholder)
{
    auto *caption = new QLabel(label, this);
    caption->setProperty("role", QStringLiteral("secondary"));
    auto *field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setPlaceholderText(placeholder);
    // The buddy ties the caption to its field for mnemonics and screen readers.
    caption->setBuddy(field);
    auto *pair = new QVBoxLayout;
    pair->setSpacing(Theme::spacingSmall);
    pair->addWidget(caption);
    pair->addWidget(field);
    m_content->insertLayout(m_content->count() - 1, pair);
    return field;
}

CreateTherapistSaveName::CreateTherapistSaveName(QWidget *parent)
    : CreateTherapistTextPage(QStringLiteral("Wie heißen Sie?"),
                              QStringLiteral("Ihr Name steht auf Ihren Rechnungen, Bestätigungen und Protokollen."),
                              QStringLiteral(":/images/avatars/other_1.svg"), parent)
{
    tbTherapistName = addField(QStringLiteral("Name und Titel"), "tbTherapistName",
                               QStringLiteral("z. B. Mag. Anna Beispiel"));
    nameErrorText = new QLabel(QStringLiteral("Bitte geben Sie Ihren Namen ein, bevor es weitergeht."), this);
    nameErrorText->setObjectName(QStringLiteral("nameErrorText"));
    nameErrorText->setProperty("role", QStringLiteral("error"));
    nameErrorText->setWordWrap(true);
    // An explicit hide() keeps the label hidden when the page itself is shown.
    nameErrorText->hide();
    // The column now holds heading, text, field and stretch, so the label goes in at index 3,
    // directly below the field.
    content()->insertWidget(content()->count() - 1, nameErrorText);
    // A name stored by an earlier, unfinished run is typed anew.
    if (Therapist *therapist = TherapistManager::currentTherapist)
        therapist->setName(QString());
}

CreateTherapistPreLocalization::CreateTherapistPreLocalization(QWidget *parent)
    : CreateTherapistTextPage(
          QStringLiteral("Das Land Ihrer Praxis"),
          QStringLiteral("Steuertexte auf Rechnungen, die Finanzübersicht und die Buchungsexporte für Ihre "
                         "Steuerberatung richten sich nach dem Land, in dem Sie Ihre Praxis führen.\n\n"
                         "Im nächsten Schritt wählen Sie Österreich oder Deutschland. Ihre Wahl wird in Ihrem "
                         "Konto gespeichert; dafür wird eine Internetverbindung benötigt."),
          QStringLiteral(":/images/navigation/export.svg"), parent)
{
}

CreateTherapistLocalizationSelectorPage::CreateTherapistLocalizationSelectorPage(QWidget *parent)
    : CreateTherapistTextPage(QStringLiteral("In welchem Land liegt Ihre Praxis?"),
                              QStringLiteral("Wählen Sie ein Land, um fortzufahren."), {}, parent)
{
    btnAustria = new QPushButton(QStringLiteral("Österreich"), this);
    btnAustria->setObjectName(QStringLiteral("btnAustria"));
    btnGermany = new QPushButton(QStringLiteral("Deutschland"), this);
    btnGermany->setObjectName(QStringLiteral("btnGermany"));
    auto *row = new QHBoxLayout;
    row->setSpacing(Theme::spacingLarge);
    for (QPushButton *button : {btnAustria, btnGermany}) {
        button->setProperty("role", QStringLiteral("primary"));
        button->setMinimumHeight(Theme::rowHeight + Theme::spacingLarge);
        // Push buttons in a dialog are auto-default, so Return would click the focused one. With
        // this off, a country takes a mouse click or the space bar.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    content()->insertLayout(content()->count() - 1, row);
    connect(btnAustria, &QPushButton::clicked, this, &CreateTherapistLocalizationSelectorPage::CountryAustriaSelected);
    connect(btnGermany, &QPushButton::clicked, this, &CreateTherapistLocalizationSelectorPage::CountryGermanySelected);
}

void CreateTherapistLocalizationSelectorPage::CountryAustriaSelected()
{
    SendLocalization(QStringLiteral("at"));
}

void CreateTherapistLocalizationSelectorPage::CountryGermanySelected()
{
    SendLocalization(QStringLiteral("de"));
}

// The page may be destroyed along with the wizard before the answer comes, so the callback holds a
// QPointer and not a bare this. On failure the buttons come back for another try and the delegate
// does not run.
void CreateTherapistLocalizationSelectorPage::SendLocalization(const QString &country)
{
    // One request at a time: two accepted answers would move the wizard on
    // twice and skip a page.
    setWaiting(true);
    LocalizationRequest::SendLocalization(country, [page = QPointer(this)](bool success) {
        if (!page)
            return;
        // Unlock before running the delegate: it may leave or close the page, and a page kept in
        // the stack has to be usable when it is shown again.
        page->setWaiting(false);
        if (success && page->finishedDelegate)
            page->finishedDelegate();
    });
}

void CreateTherapistLocalizationSelectorPage::setWaiting(bool waiting)
{
    btnAustria->setEnabled(!waiting);
    btnGermany->setEnabled(!waiting);
    if (waiting)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

CreateTherapistAdress1and2::CreateTherapistAdress1and2(QWidget *parent)
    : CreateTherapistTextPage(QStringLiteral("Die Adresse Ihrer Praxis"),
                              QStringLiteral("Sie erscheint als Absender auf Ihren Rechnungen."),
                              QStringLiteral(":/images/navigation/home.svg"), parent)
{
    // The street field is made first, so the wizard's findChild() meets it first and gives it the
    // focus.
    tbStreet = addField(QStringLiteral("Straße und Hausnummer"), "tbStreet");
    tbCity = addField(QStringLiteral("Postleitzahl und Ort"), "tbCity");
}

CreateTherapistIban::CreateTherapistIban(QWidget *parent)
    : CreateTherapistTextPage(QStringLiteral("Ihre Bankverbindung"),
                              QStringLiteral("Ihre Klientinnen und Klienten finden sie auf jeder Rechnung, samt "
                                             "Zahlungscode zum Scannen."),
                              QStringLiteral(":/images/navigation/finance.svg"), parent)
{
    // The example is only a placeholder: an untouched field yields an empty string.
    tbIban = addField(QStringLiteral("IBAN"), "tbIban", QStringLiteral("z. B. AT12 3456 7890 1234 5678"));
}

CreateTherapistProfession::CreateTherapistProfession(QWidget *parent)
    : CreateTherapistTextPage(QStringLiteral("Ihr Beruf"),
                              QStringLiteral("Die Berufsbezeichnung steht unter Ihrem Namen auf Ihren Dokumenten."),
                              QStringLiteral(":/images/navigation/manageClient.svg"), parent)
{
    tbProfession = addField(QStringLiteral("Berufsbezeichnung"), "tbProfession",
                            QStringLiteral("z. B. Psychotherapeutin"));
}
