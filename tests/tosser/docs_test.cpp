// The README's tidemesh section and tidemesh(1) name every keyword TIDEMESH.CFG's reader takes,
// every switch and every exit status, so the documents cannot drift from the code.
#include "tests/support/docs.h"
#include "tosser/config.h"

#include <gtest/gtest.h>

namespace {

TEST(TidemeshDocuments, NameEveryKeywordSwitchAndStatus) {
    testsupport::expectDocumented("## tidemesh", "tidemesh", tosser::configKeywords(), "ELTV",
                                  {0, 1, 3, 4, 5, 6, 7, 8});
}

} // namespace
