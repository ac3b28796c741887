#pragma once
// What every fuzz target shares: a headless QGuiApplication (documents and
// formats need one) made once before the first input.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

QByteArray fuzzBytes(const uint8_t *data, size_t size);
