// The README's quaymark section and quaymark(1) name every keyword the gateway configuration's
// reader takes, every switch and every exit status, so the documents cannot drift from the code.
#include "gateway/config.h"
#include "tests/support/docs.h"

#include <gtest/gtest.h>

namespace {

TEST(QuaymarkDocuments, NameEveryKeywordSwitchAndStatus) {
    testsupport::expectDocumented("## quaymark", "quaymark", gateway::configKeywords(), "UPMTNVEWL",
                                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

} // namespace
