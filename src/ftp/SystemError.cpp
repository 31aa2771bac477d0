/*
 * Hands the lookup of system error texts to the port layer.
 */
#include "ftp/SystemError.h"

#include "port/port.h"

namespace nsFTP {

std::string FormatSystemError(std::uint32_t code) { return port::SystemErrorText(code); }

}  // namespace nsFTP
