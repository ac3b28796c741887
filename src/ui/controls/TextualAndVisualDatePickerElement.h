#pragma once
// The date field: typed as "dd.MM.yyyy" or picked from the calendar that
// opens below it. No context menu; Escape and losing the focus close the
// calendar.

#include <QDateEdit>
#include <QPointer>

class QCalendarWidget;

class TextualAndVisualDatePickerElement : public QDateEdit
{
    Q_OBJECT
public:
    explicit TextualAndVisualDatePickerElement(QWidget *parent = nullptr);

    // Held for a page that shows its own calendar beside the field.
    QPointer<QCalendarWidget> visualDatePicker;

    bool isPopoverShown() const;
    void closePopover();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
