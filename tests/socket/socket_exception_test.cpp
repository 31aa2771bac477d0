// The message texts of the socket layer's exception.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "socket/BlockingSocketException.h"

namespace {

using nsSocket::CBlockingSocketException;

// Checks the text an exception builds from an operation name and a code, first by a table of
// cases, then at the limits of the buffer that receives it. Code 0 leaves the number out.
struct TextCase {
  const char* Operation;
  std::int32_t Code;
  const char* Text;
};

class ExceptionText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExceptionText, FollowsTheFormat) {
  const TextCase& c = GetParam();
  CBlockingSocketException e(c.Operation, c.Code);
  EXPECT_EQ(e.ErrorText(), c.Text);
  CBlockingSocketException copy(e);
  EXPECT_EQ(copy.ErrorText(), c.Text);
  EXPECT_EQ(copy.Code(), c.Code);
}

// Codes are printed as unsigned 32-bit values padded to eight digits, so -2 becomes fffffffe.
INSTANTIATE_TEST_SUITE_P(
    Socket, ExceptionText,
    ::testing::Values(TextCase{"Connect", 10061, "Connect error 0x0000274d"},
                      TextCase{"Receive", 0, "Receive error"},
                      TextCase{"Send timeout", 11, "Send timeout error 0x0000000b"},
                      TextCase{"GetHostByName", -2, "GetHostByName error 0xfffffffe"}));

TEST(ExceptionText, IsCutToTheCapacity) {
  CBlockingSocketException e("Connect", 10061);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // The capacity of 5 includes the terminator: four characters fit, and buffer[5] must stay
  // untouched.
  EXPECT_TRUE(e.WriteErrorText(buffer, 5, nullptr));
  EXPECT_STREQ(buffer, "Conn");
  EXPECT_EQ(buffer[5], '#');
}

TEST(ExceptionText, LongOperationNameStaysWithin512Bytes) {
  CBlockingSocketException e(std::string(600, 'a'), 1);
  // 511 characters plus the terminator fill 512 bytes, leaving no room for the error suffix.
  EXPECT_EQ(e.ErrorText(), std::string(511, 'a'));
}

}  // namespace
