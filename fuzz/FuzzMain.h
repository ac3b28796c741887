#pragma once
// What every fuzz target shares: a headless QGuiApplication (documents and
// formats need one) made once before the first input, and an empty error log
// at the start of each input.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

QByteArray fuzzBytes(const uint8_t *data, size_t size);

// Writes the input to `name` (folders made as needed) in a temporary folder
// of the run, for readers that take a file; its path, empty on failure.
QString fuzzFile(const QString &name, const uint8_t *data, size_t size);
