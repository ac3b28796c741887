#pragma once
// A full disk can end a write short without any error: the file keeps what
// fitted, and a buffered device even reports every byte as written. Before a
// file is committed, what it took in is compared with what reached the disk.

#include <QFileDevice>

#include <cerrno>

// Flushes the file; true when every byte written to it is on the disk. Meant
// for files written from their start, in one pass.
inline bool wroteWhole(QFileDevice &file)
{
    return file.flush() && file.error() == QFileDevice::NoError && file.size() == file.pos();
}

// The errno behind a file that wroteWhole found short: a full disk, which
// Qt tells as a resource error or not at all; 0 for another failure.
inline int shortWriteError(const QFileDevice &file)
{
    const QFileDevice::FileError error = file.error();
    return error == QFileDevice::NoError || error == QFileDevice::ResourceError ? ENOSPC : 0;
}
