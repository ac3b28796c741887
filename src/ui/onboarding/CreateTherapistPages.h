#pragma once
// The pages of the first-run wizard. The wizard finds a page by its
// identifier ("Page01" ... "Page10") and reads the typed texts when a page is
// left; the pages themselves store nothing, except that the name page clears
// the practitioner's name when it is made and the country page registers the
// chosen country.

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A page of text with a heading and an optional picture; the common frame of
// all pages.
class CreateTherapistTextPage : public QWidget
{
    Q_OBJECT
public:
    CreateTherapistTextPage(const QString &heading, const QString &text, const QString &picture = {},
                            QWidget *parent = nullptr);

protected:
    // A labelled text field below the text.
    QLineEdit *addField(const QString &label, const char *objectName, const QString &placeholder = {});
    QVBoxLayout *content() const { return m_content; }

private:
    QVBoxLayout *m_content;
};

// "Page03"
class CreateTherapistSaveName : public CreateTherapistTextPage
{
    Q_OBJECT
public:
    explicit CreateTherapistSaveName(QWidget *parent = nullptr);

    QLineEdit *tbTherapistName;
    // Hidden until the wizard finds the name empty.
    QLabel *nameErrorText;
};

// "Page05": the text before the country choice.
class CreateTherapistPreLocalization : public CreateTherapistTextPage
{
    Q_OBJECT
public:
    explicit CreateTherapistPreLocalization(QWidget *parent = nullptr);
};

// "Page06": left only through a country the account server accepted.
class CreateTherapistLocalizationSelectorPage : public CreateTherapistTextPage
{
    Q_OBJECT
public:
    explicit CreateTherapistLocalizationSelectorPage(QWidget *parent = nullptr);

    // Runs once the server has taken the country.
    std::function<void()> finishedDelegate;

    QPushButton *btnAustria;
    QPushButton *btnGermany;

    void CountryAustriaSelected();
    void CountryGermanySelected();
    void SendLocalization(const QString &country);

private:
    void setWaiting(bool waiting);
};

// "Page02"
class CreateTherapistAdress1and2 : public CreateTherapistTextPage
{
    Q_OBJECT
public:
    explicit CreateTherapistAdress1and2(QWidget *parent = nullptr);

    QLineEdit *tbStreet;
    QLineEdit *tbCity;
};

// "Page08"
class CreateTherapistIban : public CreateTherapistTextPage
{
    Q_OBJECT
public:
    explicit CreateTherapistIban(QWidget *parent = nullptr);

    QLineEdit *tbIban;
};

// "Page09": leaving it stores the profile.
class CreateTherapistProfession : public CreateTherapistTextPage
{
    Q_OBJECT
public:
    explicit CreateTherapistProfession(QWidget *parent = nullptr);

    QLineEdit *tbProfession;
};
