// Inbound housekeeping: names of their own for files moved aside, packet passwords, and the
// unpacking of ARCmail bundles into packets before the toss.
//
// A bundle is unpacked in a work directory of its own inside INPATH, so that a packet whose
// name is already taken in INPATH keeps both files. The bundle itself is moved into that
// directory first; it is deleted there once the command succeeded, and only then are the
// packets moved into INPATH. A run killed on the way leaves a work directory that the next
// run reads: with the bundle still in it the unpacking is undone (the bundle goes back to
// INPATH), without it the unpacked packets are moved in. So no packet is lost or tossed twice.
#include "tosser/inbound.h"

#include "ftn/inbound.h"

#include "platform/directories.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "tosser/external.h"
#include "tosser/finish.h"
#include "tosser/tosser.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace tosser {
namespace {

char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string workDirectory(const Tosser& t) {
    return t.config.inboundPath + UNPACK_DIR_NAME;
}

// Moves every file of the work directory into INPATH, under a free name. False when one could
// not be moved (it stays in the work directory for the next run).
bool moveUnpackedIn(Tosser& t, const std::string& work) {
    bool all = true;
    for (const std::string& name : platform::findFiles(work + "/*")) {
        std::string target = freeName(t.config.inboundPath, name);
        if (int e = platform::renameFile(work + "/" + name, target)) {
            t.out.printErr("cannot move unpacked %s into %s (errno=%d: %s)\n", name.c_str(),
                           target.c_str(), e, platform::errorText(e).c_str());
            all = false;
        } else if (platform::baseName(target) != name) {
            t.out.printErr("unpacked %s kept as %s: the name was taken\n", name.c_str(),
                           target.c_str());
        }
    }
    return all;
}

// Deletes the files of a work directory, but never a bundle (that is mail).
void deleteUnpackedIn(const std::string& dir) {
    for (const std::string& name : platform::findFiles(dir + "/*"))
        if (!isBundleName(name)) platform::deleteFile(dir + "/" + name);
}

// Finishes what a killed run left in the work directory. False when it could not be cleared.
bool recoverWorkDirectory(Tosser& t, const std::string& work) {
    if (!platform::fileExists(work)) return true;
    bool bundleLeft = false;
    for (const std::string& name : platform::findFiles(work + "/*")) {
        if (!isBundleName(name)) continue;
        // The command never finished: its output goes, the bundle is unpacked again. A bundle
        // of the same name that arrived since keeps its own name.
        bundleLeft = true;
        std::string target = freeName(t.config.inboundPath, name);
        if (platform::renameFile(work + "/" + name, target) != 0) return false;
    }
    if (bundleLeft) {
        deleteUnpackedIn(work);
    } else if (!moveUnpackedIn(t, work)) {
        return false;
    }
    return platform::removeDirectory(work) == 0;
}

// Puts the bundle back into INPATH and takes the work directory away (nothing was unpacked).
// When the bundle cannot be moved back it stays in the work directory, where the next run
// finds it.
void undoUnpack(const std::string& work, const std::string& inWork, const std::string& inbound) {
    int moved = platform::renameFile(inWork, inbound);
    deleteUnpackedIn(work);
    if (moved == 0) platform::removeDirectory(work);
}

// The unpacked files and their directory on the disk, before the bundle that held them goes.
// Returns 0 or the errno of the first failure (`failed` names the file).
int syncUnpacked(const std::string& work, std::string& failed) {
    for (const std::string& name : platform::findFiles(work + "/*")) {
        int error = 0;
        platform::File file = platform::File::openRead(work + "/" + name, error);
        if (file.isOpen() && !file.sync()) error = file.error();
        if (error != 0) {
            failed = work + "/" + name;
            return error;
        }
    }
    failed = work;
    return platform::syncDirectory(work);
}

// Unpacks one bundle. False when the unpacking must stop for this run.
bool unpackBundle(Tosser& t, const std::string& work, const std::string& name) {
    const std::string inbound = t.config.inboundPath + name;
    const std::string inWork = work + "/" + name;
    if (int e = platform::makeDirectory(work)) {
        t.out.printErr("cannot make %s (errno=%d: %s); bundles not unpacked\n", work.c_str(), e,
                       platform::errorText(e).c_str());
        return false;
    }
    if (int e = platform::renameFile(inbound, inWork)) {
        t.out.printErr("cannot move %s into %s (errno=%d: %s); bundles not unpacked\n",
                       inbound.c_str(), work.c_str(), e, platform::errorText(e).c_str());
        platform::removeDirectory(work);
        return false;
    }
    int error = 0;
    std::string bundleHost = platform::absoluteHostPath(inWork, error);
    std::string workHost = error == 0 ? platform::absoluteHostPath(work, error) : std::string();
    if (error != 0) {
        t.out.printErr("cannot name %s for the unpack command (errno=%d: %s); bundles not "
                       "unpacked\n",
                       inWork.c_str(), error, platform::errorText(error).c_str());
        undoUnpack(work, inWork, inbound);
        return false;
    }
    std::string command = expandArchiverPattern(t.config.unpackCommand, bundleHost, workHost + "/");
    if (t.testMode) t.out.print("\nrunning unpacker with\n'%s'\n", command.c_str());
    t.out.flush();
    int startError = 0;
    int status = runExternal(command, true, &startError);
    if (status == 0) {
        std::string failed;
        if (int e = syncUnpacked(work, failed)) {
            t.out.printErr("cannot sync %s (errno=%d: %s); bundle %s unpacked again next time\n",
                           failed.c_str(), e, platform::errorText(e).c_str(), inbound.c_str());
            undoUnpack(work, inWork, inbound);
            return false;
        }
        // From here the bundle is gone and its packets are in the work directory, which the
        // next run finishes if this one is killed.
        if (platform::deleteFile(inWork) != 0) {
            undoUnpack(work, inWork, inbound);
            return false;
        }
        bool moved = moveUnpackedIn(t, work);
        platform::syncDirectory(t.config.inboundPath);
        return moved && platform::removeDirectory(work) == 0;
    }
    // The command failed: what it unpacked goes, the bundle is kept aside for the sysop.
    undoUnpack(work, inWork, inbound);
    if (platform::fileExists(inWork)) return false;
    int e = 0;
    std::string aside = ftn::moveAside(platform::hostPathFor(inbound), name, "BAD", e);
    if (!aside.empty()) aside = t.config.inboundPath + aside;
    if (status < 0)
        t.out.printErr("unpack command could not be started (errno=%d: %s) for bundle %s; ",
                       startError, platform::errorText(startError).c_str(), inbound.c_str());
    else
        t.out.printErr("unpack command failed with status %d for bundle %s; ", status,
                       inbound.c_str());
    if (aside.empty())
        t.out.printErr("it stays in place (errno=%d: %s)\n", e, platform::errorText(e).c_str());
    else
        t.out.printErr("moved aside as %s\n", aside.c_str());
    return true;
}

} // namespace

std::string freeName(const std::string& dir, const std::string& name) {
    if (!platform::fileExists(dir + name)) return dir + name;
    std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (unsigned n = 1; n != 0; ++n) {
        char base[16];
        std::snprintf(base, sizeof base, "%08x", n);
        std::string candidate = dir + base + extension;
        if (!platform::fileExists(candidate)) return candidate;
    }
    return dir + name;
}

bool packetPasswordMatches(Tosser& t, const ftn::PacketHeader& header,
                           const std::string& packetName) {
    return ftn::packetPasswordMatches(t.out, t.config.packetPasswordTable, header, packetName,
                                      "not tossed");
}

bool isBundleName(std::string_view name) {
    static constexpr const char* DAYS[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() != dot + 4) return false;
    char a = upper(name[dot + 1]), b = upper(name[dot + 2]), c = upper(name[dot + 3]);
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    for (const char* day : DAYS) {
        if (a == day[0] && b == day[1]) return true;
    }
    return false;
}

void unpackInboundBundles(Tosser& t, const std::vector<std::string>& inboundNames) {
    const std::string work = workDirectory(t);
    bool recovered = false; // INPATH is listed again after the work directory was cleared
    if (!t.config.unpackCommand.empty() && !t.testMode && platform::fileExists(work)) {
        recovered = true;
        if (!recoverWorkDirectory(t, work)) {
            t.out.printErr("cannot clear %s from an earlier run; bundles not unpacked\n",
                           work.c_str());
            return;
        }
    }
    std::vector<std::string> bundles;
    for (const std::string& name :
         recovered ? platform::findFiles(t.config.inboundPath + "*") : inboundNames) {
        if (isBundleName(name)) bundles.push_back(name);
    }
    if (bundles.empty()) return;
    if (t.config.unpackCommand.empty() || t.testMode) {
        t.out.printErr("%d ARCmail bundle%s wait%s in %s: %s\n", static_cast<int>(bundles.size()),
                       bundles.size() == 1 ? "" : "s", bundles.size() == 1 ? "s" : "",
                       t.config.inboundPath.empty() ? "the inbound" : t.config.inboundPath.c_str(),
                       t.testMode ? "not unpacked in test mode" : "no UNPACK command is set");
        return;
    }
    for (const std::string& name : bundles) {
        if (!unpackBundle(t, work, name)) break;
    }
}

} // namespace tosser
