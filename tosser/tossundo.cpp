// The undo record of a batch: noting where each outbound packet file's batch begins, removing
// the record at the commit, and cutting the files back after a batch that was not committed.
#include "tosser/tossundo.h"

#include "ftn/packet.h"
#include "platform/durable.h"
#include "platform/format.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tosser {
namespace {

constexpr std::string_view FIRST_LINE = "TIDEMESH UNDO 1 ";

// Puts one file back: a file the batch created goes, another is cut back to where the batch
// began and ends with its end marker there. A file that is now shorter than that is not ours
// to cut (the mailer has sent it and something else wrote a new one): it is left alone.
int putBack(const platform::HostPath& host, long start) {
    if (start < 0) {
        int error = platform::deleteFile(host);
        return error == ENOENT ? 0 : error;
    }
    int error = 0;
    platform::File file = platform::File::openReadWrite(host, error);
    if (!file.isOpen()) return error == ENOENT ? 0 : error;
    long length = file.length();
    if (length < start) return 0;
    static const char marker[2] = {0, 0};
    if (!file.writeAt(start, marker, sizeof marker) ||
        !file.setSize(start + static_cast<long>(sizeof marker)))
        return file.error();
    return file.close() ? 0 : file.error();
}

} // namespace

int noteBatchStart(TossUndo& undo, std::uint64_t baseTotal, const platform::HostPath& host,
                   long start) {
    if (undo.broken) return EIO;
    // A file too short for a packet header held no mail: it is the batch's as a new one is.
    if (start >= 0 && start < static_cast<long>(ftn::PACKET_HEADER_SIZE)) start = -1;
    std::string line;
    const bool first = !undo.file.isOpen();
    if (first) {
        int error = 0;
        undo.file = platform::File::create(UNDO_NAME, error);
        if (!undo.file.isOpen()) return error;
        line = std::string(FIRST_LINE) + std::to_string(baseTotal) + "\n";
    }
    line += std::to_string(start) + " " + host.path + "\n";
    if (!undo.file.write(line)) {
        int error = undo.file.error();
        undo.broken = true;
        // A record without its first line would be read as none: it goes.
        if (first) {
            undo.file.close();
            platform::deleteFile(UNDO_NAME);
        }
        return error;
    }
    // Written before the batch's bytes, it needs no barrier of its own: a kill keeps what was
    // written, and after a power cut without it the batch is tossed again (twice, never lost).
    platform::forgetWrittenFile(undo.file);
    undo.noted.emplace_back(host, start);
    return 0;
}

int endBatch(TossUndo& undo) {
    if (undo.file.isOpen()) undo.file.close();
    undo.noted.clear();
    undo.broken = false;
    int error = platform::deleteFile(UNDO_NAME);
    return error == ENOENT ? 0 : error;
}

namespace {

// Puts every noted file back, then removes the record (the files first: a failure leaves the
// record for the next run).
void putBackAll(TossUndo& undo, const std::vector<std::pair<platform::HostPath, long>>& noted,
                TakeBackResult& result) {
    for (const auto& [host, start] : noted) {
        if (int e = putBack(host, start)) {
            result.error = e;
            result.failedPath = host.path;
            return;
        }
        ++result.files;
    }
    if (int e = endBatch(undo)) {
        result.error = e;
        result.failedPath = UNDO_NAME;
    }
}

// The files a record notes; `total` is the base's count in its first line. False for a record
// cut before its first line ends, which noted no file yet.
bool readRecord(std::string_view text, std::uint64_t& total,
                std::vector<std::pair<platform::HostPath, long>>& noted) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos || text.substr(0, FIRST_LINE.size()) != FIRST_LINE)
        return false;
    total = std::strtoull(std::string(text.substr(FIRST_LINE.size(), end)).c_str(), nullptr, 10);
    for (std::size_t at = end + 1; at < text.size();) {
        std::size_t lineEnd = text.find('\n', at);
        // A line without its end was being written when the run stopped: that file had not been
        // written yet.
        if (lineEnd == std::string_view::npos) break;
        std::string_view line = text.substr(at, lineEnd - at);
        at = lineEnd + 1;
        std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) continue;
        long start = std::strtol(std::string(line.substr(0, blank)).c_str(), nullptr, 10);
        noted.emplace_back(platform::HostPath{std::string(line.substr(blank + 1))}, start);
    }
    return true;
}

} // namespace

TakeBackResult takeBackThisBatch(TossUndo& undo) {
    TakeBackResult result;
    result.found = !undo.noted.empty();
    const auto noted = undo.noted;
    putBackAll(undo, noted, result);
    return result;
}

TakeBackResult takeBackLeftBatch(TossUndo& undo, std::uint64_t baseTotal) {
    TakeBackResult result;
    if (undo.file.isOpen()) undo.file.close();
    std::string bytes;
    int error = 0;
    if (!platform::readWholeFile(UNDO_NAME, bytes, error)) {
        if (error != ENOENT) {
            result.error = error;
            result.failedPath = UNDO_NAME;
        }
        return result;
    }
    result.found = true;
    std::uint64_t total = 0;
    std::vector<std::pair<platform::HostPath, long>> noted;
    if (readRecord(bytes, total, noted)) result.committed = baseTotal > total;
    if (result.committed) noted.clear();
    putBackAll(undo, noted, result);
    return result;
}

} // namespace tosser
