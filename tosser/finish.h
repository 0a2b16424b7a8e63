// Outbound finishing: ARCmail nodes' packets go to the archiver and the bundles are announced
// to a Binkley-style (flow file) or FrontDoor-style (stored .MSG) mailer.
#pragma once

#include <string>

namespace tosser {

struct Tosser;

// Archives the packets of every ARCmail node that received mail in this run and announces the
// bundles to the mailer. Failures set the exit status.
void finishOutbound(Tosser& tosser);

// The archiver command of an ARCTEXT pattern: "%1" becomes the bundle, "%2" the packet, and a
// '%' followed by anything else is copied with that character.
std::string expandArchiverPattern(const std::string& pattern, const std::string& bundle,
                                  const std::string& packet);

} // namespace tosser
