#ifndef FTPBRIDGE_SOCKET_BLOCKINGSOCKETEXCEPTION_H_
#define FTPBRIDGE_SOCKET_BLOCKINGSOCKETEXCEPTION_H_

#include <cstdint>
#include <string>

#include "socket/FailureKind.h"

namespace nsSocket {

// The one exception of the socket layer: the failed operation's name and the
// platform's error code at the moment of failure. Thrown by value, caught by
// reference.
class CBlockingSocketException {
 public:
  CBlockingSocketException(std::string operation, std::int32_t error_code)
      : ErrorCode(error_code), Operation(std::move(operation)) {}
  CBlockingSocketException(const CBlockingSocketException&) = default;
  CBlockingSocketException& operator=(const CBlockingSocketException&) = default;
  virtual ~CBlockingSocketException() = default;

  // "<operation> error" when the code is 0; "<operation> error: <words>"
  // for the common codes ("Receive error: connection reset by the server");
  // "<operation> error 0x%08x" for the others.
  virtual std::string ErrorText() const;
  // Writes the message, truncated to capacity; always true.
  virtual bool WriteErrorText(char* buffer, std::uint32_t capacity, void* unused) const;
  // What kind of failure this is, from the operation and the code.
  virtual FailureKind Kind() const;
  // The code in words ("connection reset by the server"); empty when the
  // code is none of the common ones.
  std::string Words() const;

  std::int32_t Code() const { return ErrorCode; }
  const std::string& OperationName() const { return Operation; }

 private:
  std::int32_t ErrorCode;
  std::string Operation;
};

}  // namespace nsSocket

#endif  // FTPBRIDGE_SOCKET_BLOCKINGSOCKETEXCEPTION_H_
