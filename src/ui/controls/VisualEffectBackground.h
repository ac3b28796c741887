#pragma once
// A translucent background behind other widgets, in one of the theme's
// surface materials.

#include <QWidget>

class VisualEffectBackground : public QWidget
{
    Q_OBJECT
public:
    enum class Material { panel, surface };
    enum class BlendingMode { behindWindow, withinWindow };

    explicit VisualEffectBackground(QWidget *parent = nullptr);

    Material material = Material::panel;
    BlendingMode blendingMode = BlendingMode::withinWindow;
    bool isEmphasized = false;
    // Takes the three fields over and repaints.
    void updateEffect();

protected:
    void paintEvent(QPaintEvent *event) override;
};
