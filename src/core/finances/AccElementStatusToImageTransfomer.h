#pragma once

#include "store/ValueTransformer.h"

// The payment state of a transaction (AccElement::AccElementState) as the
// finance lists' status icon: 0 (paid) "check", 2 (overdue or undated)
// "Attention", anything else no image. Gives a QIcon; one way only.
class AccElementStatusToImageTransfomer : public store::ValueTransformer
{
public:
    bool allowsReverseTransformation() const override { return false; }
    std::optional<QVariant> transformedValue(const QVariant &value) const override;
};
