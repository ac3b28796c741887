#pragma once
// An editable multi-line text over a get/set pair: every edit is written at
// once through `set`; refresh() shows what `get` holds and leaves the text
// (and the caret) alone when it is unchanged. A line limit caps the height,
// never the text.

#include <QPlainTextEdit>

#include <functional>
#include <optional>

class TextView : public QPlainTextEdit
{
    Q_OBJECT
public:
    enum class TextAlignment { leading, center, trailing };

    TextView(std::function<QString()> get, std::function<void(const QString &)> set, QWidget *parent = nullptr);

    void refresh();

    std::optional<int> lineLimit() const { return m_lineLimit; }
    void setLineLimit(std::optional<int> lines);
    // Leading and trailing follow the layout direction.
    void setMultilineTextAlignment(TextAlignment alignment);
    static Qt::Alignment alignmentFor(TextAlignment alignment, Qt::LayoutDirection direction);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyAlignment();

    std::function<QString()> m_get;
    std::function<void(const QString &)> m_set;
    std::optional<int> m_lineLimit;
    TextAlignment m_alignment = TextAlignment::leading;
    bool m_refreshing = false;
};
