/*
 * Runs a table of reply bodies through PublicAddressFromReply, then the null and negative lengths
 * that a std::string body cannot express.
 */
#include "Launcher/model/public_address.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ReplyCase {
  const char* name;
  // A std::string with its own length, so that a body can hold a NUL.
  std::string body;
  std::string address;
};

// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class PublicAddressTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PublicAddressTest, BodyBecomesAnAddressOrNothing) {
  const ReplyCase& c = GetParam();
  EXPECT_EQ(PublicAddressFromReply(c.body.data(), static_cast<int>(c.body.size())), c.address);
}

// EmbeddedNul passes 8 so that the NUL after the seven address characters is kept. OverlongPadding
// would be a valid address once its spaces were dropped, but its 100007 bytes exceed the 256-byte
// limit, which is checked first.
INSTANTIATE_TEST_SUITE_P(
    Table, PublicAddressTest,
    ::testing::Values(ReplyCase{"Ipv4WithSpace", " 1.2.3.4\n", "1.2.3.4"},
                      ReplyCase{"Ipv4WithInnerSpace", "1.2. 3.4", "1.2.3.4"},
                      ReplyCase{"Ipv6WithSpace", "\t2001:db8::1\r\n", "2001:db8::1"},
                      ReplyCase{"HtmlPage", "<html>blocked</html>", ""},
                      ReplyCase{"ShellCommand", "1.2.3.4; rm -rf /", ""},
                      ReplyCase{"OctetOutOfRange", "999.1.1.1", ""}, ReplyCase{"Empty", "", ""},
                      ReplyCase{"EmbeddedNul", std::string("1.2.3.4\0", 8), ""},
                      ReplyCase{"OverlongPadding", std::string(100000, ' ') + "1.2.3.4", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PublicAddressTest, NullAndNegativeLengths) {
  EXPECT_EQ(PublicAddressFromReply(nullptr, 7), "");
  EXPECT_EQ(PublicAddressFromReply("1.2.3.4", -1), "");
}

}  // namespace
