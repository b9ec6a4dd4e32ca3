// The fixture novel site itself: it must never share its port silently.

#include "support/FixtureSite.h"
#include "support/RawServer.h"

#include <gtest/gtest.h>

namespace {

TEST(FixtureSite, ASecondSiteOnATakenPortFails)
{
    const int port = RawServer::UnusedPort();
    EXPECT_FALSE(FixtureSite::PortTaken(port));
    FixtureSiteOptions options;
    options.port = port;
    FixtureSite first(options);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(FixtureSite::PortTaken(port));
    FixtureSite second(options);
    EXPECT_FALSE(second.ok());
}

} // namespace
