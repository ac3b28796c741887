/*
 * Keeps a percentage label in step with two byte counts: a setter that changes its count emits the
 * signal, and the constructor's connection turns that into new label text, while the slider is
 * only read for printing.
 */
#include "clients/ViewClientChangeFolderSizeViewController.h"

#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <QVBoxLayout>

#include <cstdio>

ViewClientChangeFolderSizeViewController::ViewClientChangeFolderSizeViewController(QWidget *parent)
    : QWidget(parent)
    , sliderSize(new QSlider(Qt::Horizontal, this))
    , percentageLabel(new QLabel(this))
{
    sliderSize->setObjectName(QStringLiteral("sliderSize"));
    percentageLabel->setObjectName(QStringLiteral("percentageSize"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Ordnergröße"), this));
    layout->addWidget(sliderSize);
    layout->addWidget(percentageLabel);
    connect(this, &ViewClientChangeFolderSizeViewController::percentageSizeChanged, this,
            &ViewClientChangeFolderSizeViewController::showPercentage);
    // No signal has been sent yet, so the first text is set here: with the largest size still 0 it
    // reads "0,0 %".
    showPercentage();
}

void ViewClientChangeFolderSizeViewController::setCurrentSize(quint32 bytes)
{
    if (bytes == m_currentSize)
        return;
    m_currentSize = bytes;
    Q_EMIT percentageSizeChanged(percentageSize());
}

void ViewClientChangeFolderSizeViewController::setMaxSize(quint32 bytes)
{
    if (bytes == m_maxSize)
        return;
    m_maxSize = bytes;
    Q_EMIT percentageSizeChanged(percentageSize());
}

float ViewClientChangeFolderSizeViewController::percentageSize() const
{
    if (m_maxSize == 0)
        return 0.0f;
    // The casts come before the division, as whole numbers would give 0 for a part: 1000000000 of
    // 4000000000 gives 25. Nothing caps the result, so a current size above the maximum gives more
    // than 100.
    return float(m_currentSize) / float(m_maxSize) * 100.0f;
}

void ViewClientChangeFolderSizeViewController::ctnChange_Click()
{
    std::printf("%d\n", sliderSize->value());
    std::fflush(stdout);
}

void ViewClientChangeFolderSizeViewController::showPercentage()
{
    percentageLabel->setText(QLocale(QLocale::German).toString(double(percentageSize()), 'f', 1) + QStringLiteral(" %"));
}
