// Durability, one policy for every program: what a program writes is on the disk before the
// input that produced it is deleted, and a file replaced whole is never seen half written.
//
// Every file written through File is remembered from its first write after the last barrier
// (and where a rename moved it). syncWrittenFiles is the barrier: it forces each of those files
// and the directories that hold them to the disk, once each however often they were written,
// so a caller pays one barrier per input it deletes (an inbound packet), not one sync per write.
// A file replaced whole is written to a temporary name, synced (File::sync), closed and then
// put in place with replaceFileDurably.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Forces a directory's entries (new, renamed and removed names) to the disk. An empty path is
// the current directory. Returns 0 or errno.
int syncDirectory(std::string_view directory);

// Renames `from` over `to` in one step (as replaceFile) and syncs the directory that holds
// `to`, so the new content is the file's content after a power cut as well. `from` takes the
// permissions and owner of the file it replaces (keepModeAndOwner). The caller has
// synced `from` before closing it. Returns 0 or errno.
int replaceFileDurably(std::string_view from, std::string_view to);

// The barrier: syncs every file written since the last barrier (open or closed since; a file
// deleted since is skipped) and every directory that holds one of them or took part in a
// rename. Returns 0, or the errno of the first failure with `failedPath` set to that file's or
// directory's host path; the barrier is over either way.
int syncWrittenFiles(std::string& failedPath);

// Starts writing the data of every file written since the last barrier to the disk, without
// waiting for it: a caller that will need a barrier soon calls this whenever it has written a
// batch, so the disk works while the program goes on and the barrier finds little left to do.
void startWriteback();

// Replaces the file `to` whole with `bytes`: written to `temp` (in the same directory), synced,
// closed and put in place with replaceFileDurably. The temporary file is removed after a
// failure, so `to` is either the old file or the new one. Returns 0 or errno.
int writeFileDurably(std::string_view temp, std::string_view to, std::string_view bytes);

class File;
// Takes a file the caller has written out of the next barrier: a file whose loss in a power cut
// costs nothing (a busy flag), so that it costs no sync either.
void forgetWrittenFile(const File& file);

// How many files the next barrier would sync, and how many bytes were written since the last
// one (for callers that bound a batch, and for tests).
std::size_t writtenFileCount();
std::uint64_t bytesWrittenSinceBarrier();

// What File and the rename and delete functions tell the registry (files.cpp only). Each
// barrier starts a new period; a File registers with its first write in a period.
class File;
std::uint64_t barrierPeriod();
void noteFileWritten(File& file);
void noteBytesWritten(std::size_t bytes);
void noteFileHandle(const File& from, File* to);
void noteFileRenamed(const std::string& from, const std::string& to);
void noteFileDeleted(const std::string& path);

} // namespace platform
