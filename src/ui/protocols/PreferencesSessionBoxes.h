#pragma once
// The preferences pane "Sessionvorlagen": one tab per editable session
// template. Edits change the templates in memory at once; when the pane
// hides, the session pages rebuild their boxes and every listed template is
// written back to its file.

#include <QWidget>

#include <memory>

class QTabWidget;
class Template;

class PreferencesSessionBoxes : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesSessionBoxes(QWidget *parent = nullptr);

    QTabWidget *mainTabView() const { return m_tabs; }
    const QList<std::shared_ptr<Template>> &saveSessionTemplatesOnClose() const { return m_toSave; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTabWidget *m_tabs;
    QList<std::shared_ptr<Template>> m_toSave;
};
