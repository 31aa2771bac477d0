// The parts of the TLS interface that every back-end shares.
#include <cctype>

#include "port/tls.h"

namespace port {

// No default label, so a compiler with switch warnings points out an enumerator left without a
// text; the return after the switch serves values outside the enum.
const char* TlsFailureText(TlsFailure failure) {
  switch (failure) {
    case TlsFailure::None: return "";
    case TlsFailure::Untrusted: return "TLS: server certificate not trusted";
    case TlsFailure::Expired: return "TLS: server certificate expired or not yet valid";
    case TlsFailure::WrongName: return "TLS: server certificate is for another name";
    case TlsFailure::PinMismatch: return "TLS: server key does not match the pin";
    case TlsFailure::Handshake: return "TLS: handshake failed";
    case TlsFailure::Setup: return "TLS: cannot set up (CA file or pin)";
    case TlsFailure::Io: return "TLS: connection broken";
  }
  return "TLS: failure";
}

// Handshake, Setup and Io give false.
bool IsCertificateFailure(TlsFailure failure) {
  return failure == TlsFailure::Untrusted || failure == TlsFailure::Expired ||
         failure == TlsFailure::WrongName || failure == TlsFailure::PinMismatch;
}

// The lower-case result can be compared directly with KeyPin's digits. An unset pin and a
// malformed one both give an empty string, so the contexts look at the raw pin to tell them apart.
std::string NormalisedPin(const std::string& pin) {
  if (pin.size() != 64) return std::string();
  std::string lower;
  for (char c : pin) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return lower;
}

bool IsAddressLiteral(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;
  int parts = 0;
  int digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

}  // namespace port
