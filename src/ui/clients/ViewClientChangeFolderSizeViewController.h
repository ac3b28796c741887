#pragma once
// The size of the client document folder as a slider with the share of the
// largest size in percent. Changing it resizes nothing yet: the change only
// reports the chosen value, so no page offers it.

#include <QWidget>

class QLabel;
class QSlider;

class ViewClientChangeFolderSizeViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ViewClientChangeFolderSizeViewController(QWidget *parent = nullptr);

    quint32 currentSize() const { return m_currentSize; }
    void setCurrentSize(quint32 bytes);
    quint32 maxSize() const { return m_maxSize; }
    void setMaxSize(quint32 bytes);
    // currentSize of maxSize in percent; 0 while maxSize is 0.
    float percentageSize() const;

    // Writes the slider's value as one line to standard output.
    void ctnChange_Click();

    QSlider *sliderSize = nullptr;
    QLabel *percentageLabel = nullptr;

Q_SIGNALS:
    void percentageSizeChanged(float percent);

private:
    void showPercentage();

    quint32 m_currentSize = 1000000000;
    quint32 m_maxSize = 0;
};
