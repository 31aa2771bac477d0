// The message texts of the socket layer's exception.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "socket/BlockingSocketException.h"
#include "socket/TlsSocket.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#endif

namespace {

using nsSocket::CBlockingSocketException;
using nsSocket::CTlsException;
using nsSocket::FailureKind;

#ifdef _WIN32
constexpr std::int32_t kRefused = WSAECONNREFUSED;
constexpr std::int32_t kReset = WSAECONNRESET;
constexpr std::int32_t kPipe = WSAECONNABORTED;
constexpr std::int32_t kTimedOut = WSAETIMEDOUT;
#else
constexpr std::int32_t kRefused = ECONNREFUSED;
constexpr std::int32_t kReset = ECONNRESET;
constexpr std::int32_t kPipe = EPIPE;
constexpr std::int32_t kTimedOut = ETIMEDOUT;
#endif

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

INSTANTIATE_TEST_SUITE_P(
    Socket, ExceptionText,
    ::testing::Values(TextCase{"Connect", 987653, "Connect error 0x000f1205"},
                      TextCase{"Receive", 0, "Receive error"},
                      TextCase{"Send timeout", 987654, "Send timeout error 0x000f1206"},
                      TextCase{"GetHostByName", -2,
                               "GetHostByName error: cannot resolve the host name"},
                      TextCase{"Receive", kReset, "Receive error: connection reset by the server"},
                      TextCase{"Send", kTimedOut, "Send error: timed out"}));

struct KindCase {
  const char* Operation;
  std::int32_t Code;
  FailureKind Kind;
};

class ExceptionKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ExceptionKind, ComesFromTheOperationAndTheCode) {
  const KindCase& c = GetParam();
  const CBlockingSocketException e(c.Operation, c.Code);
  EXPECT_EQ(e.Kind(), c.Kind);
}

INSTANTIATE_TEST_SUITE_P(
    Socket, ExceptionKind,
    ::testing::Values(KindCase{"Connect", kRefused, FailureKind::ConnectionRefused},
                      KindCase{"Connect", kTimedOut, FailureKind::TimedOut},
                      KindCase{"Receive", kReset, FailureKind::ClosedByServer},
                      KindCase{"Send", kPipe, FailureKind::ClosedByServer},
                      KindCase{"GetHostByName", -2, FailureKind::NameNotResolved},
                      KindCase{"GetHostByName", kRefused, FailureKind::NameNotResolved},
                      KindCase{"Receive", 0, FailureKind::Other},
                      KindCase{"Bind", 987654, FailureKind::Other}));

TEST(ExceptionKind, TlsTellsACertificateFromOtherFailures) {
  EXPECT_EQ(CTlsException(port::TlsFailure::Untrusted, "").Kind(), FailureKind::TlsCertificate);
  EXPECT_EQ(CTlsException(port::TlsFailure::PinMismatch, "").Kind(), FailureKind::TlsCertificate);
  EXPECT_EQ(CTlsException(port::TlsFailure::Handshake, "").Kind(), FailureKind::TlsOther);
  EXPECT_EQ(CTlsException(port::TlsFailure::Io, "").Kind(), FailureKind::TlsOther);
}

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
