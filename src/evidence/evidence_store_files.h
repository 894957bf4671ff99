#pragma once

// The file work of the evidence store, on plain paths. Each call is synchronous; the store
// runs the ones that move whole files in a background worker. Failures of the file system
// are std::filesystem::filesystem_error.

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace kelvora::evidence_files {

// Makes the directory (0700, missing parents too) when it is absent, writes the bytes to the
// file's name followed by ".tmp" (0600, flushed to the disk) and renames it onto the file,
// replacing what was there. A failed write removes its temporary file.
void writeReplacing(const std::filesystem::path &directory, const std::filesystem::path &file, const QByteArray &bytes);

// The whole file, or nothing when it does not exist. A link, a FIFO or anything else that is
// not a plain file is a failure of the file system.
std::optional<QByteArray> readWhole(const std::filesystem::path &file);

// Deletes the file when it is there; a failure of the file system is ignored, so a file that
// cannot be deleted waits for the next sweep.
void deleteQuietly(const std::filesystem::path &file);

// Deletes every plain file of the directory whose name is not kept. Symbolic links and
// directories are left alone, and nothing below the directory is visited.
void sweep(const std::filesystem::path &directory, const std::set<std::string, std::less<>> &keptNames);

// Deletes the directory with everything in it; nothing when it does not exist.
void deleteDirectory(const std::filesystem::path &directory);

} // namespace kelvora::evidence_files
