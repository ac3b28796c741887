#pragma once

// Registers the ten named value transformers that the data model refers to.
void registerValueTransformers();
