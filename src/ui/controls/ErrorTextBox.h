#pragma once
// A text field with a visible validity mark at its right end. The mark is a
// hint only: the field takes any text and forms check their data themselves.

#include <QLineEdit>

class QLabel;

class ErrorTextBox : public QLineEdit
{
    Q_OBJECT
public:
    // 0: required field, 1: Austrian social-security number, else no check.
    enum ValidationType { Required = 0, SocialSecurityNumber = 1 };

    explicit ErrorTextBox(QWidget *parent = nullptr);

    QString errorToolTip() const { return m_errorToolTip; }
    void setErrorToolTip(const QString &text);
    int validationType() const { return m_validationType; }
    void setValidationType(int type);

    QLabel *errorImage() const { return m_errorImage; }
    // Whether the mark is shown for the current text.
    bool shouldShowError() const;
    // Shows or hides the mark for the current text.
    void validate();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeImage();

    QString m_errorToolTip = QStringLiteral("Die angegebenen Daten sind nicht gültig");
    int m_validationType = Required;
    QLabel *m_errorImage = nullptr;
};
