// The TLS back-end on Windows: Schannel through SSPI (secur32.dll), with the
// certificate checked here (crypt32.dll): the chain against the system's
// trust store plus the caller's CA file, the name, and the pin.
#define SECURITY_WIN32
#include <windows.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "port/tls.h"

namespace port {

namespace {

std::string KeyPin(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  BYTE* der = nullptr;
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                           &certificate->pCertInfo->SubjectPublicKeyInfo, CRYPT_ENCODE_ALLOC_FLAG,
                           nullptr, &der, &size)) {
    return std::string();
  }
  std::string pin = KeyPinOf(der, size);
  LocalFree(der);
  return pin;
}

std::string ErrorText(const char* what, long status) {
  char text[64];
  std::snprintf(text, sizeof text, "%s 0x%08lx", what, static_cast<unsigned long>(status));
  return text;
}

// The CA file's certificates in a memory store; false when it cannot be read
// or holds none.
bool LoadCaFile(const std::string& path, HCERTSTORE store) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  static const std::string begin = "-----BEGIN CERTIFICATE-----";
  static const std::string end = "-----END CERTIFICATE-----";
  int added = 0;
  for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
    const std::size_t stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = pem.substr(at, stop + end.size() - at);
    DWORD size = 0;
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                             CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      std::vector<BYTE> der(size);
      if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                               CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
          CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                           CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        ++added;
      }
    }
    at = stop;
  }
  return added > 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A DNS name against a certificate name: exact, or "*.rest" standing for one
// whole left-most label.
bool NameMatches(const std::string& host, const std::string& pattern) {
  const std::string h = Lower(host), p = Lower(pattern);
  if (p.size() > 2 && p[0] == '*' && p[1] == '.') {
    const std::size_t dot = h.find('.');
    return dot != std::string::npos && dot > 0 && h.substr(dot) == p.substr(1);
  }
  return h == p;
}

bool ParseIpv4(const std::string& text, unsigned char out[4]) {
  int part = 0;
  unsigned value = 0;
  int digits = 0;
  for (char c : text) {
    if (c == '.') {
      if (digits == 0 || part == 3) return false;
      out[part++] = static_cast<unsigned char>(value);
      value = 0;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) return false;
      ++digits;
    } else {
      return false;
    }
  }
  if (part != 3 || digits == 0) return false;
  out[3] = static_cast<unsigned char>(value);
  return true;
}

// The host (a name or an IPv4 address) against the certificate's subject
// alternative names (the common name only when there are none).
bool HostMatches(PCCERT_CONTEXT certificate, const std::string& host) {
  unsigned char ip[4];
  const bool is_ip = ParseIpv4(host, ip);
  PCERT_EXTENSION extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                        certificate->pCertInfo->rgExtension);
  if (extension != nullptr) {
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                             &size)) {
      return false;
    }
    bool matched = false;
    for (DWORD i = 0; i < names->cAltEntry && !matched; ++i) {
      const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
      if (is_ip && entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
        matched = entry.IPAddress.cbData == 4 && std::memcmp(entry.IPAddress.pbData, ip, 4) == 0;
      } else if (!is_ip && entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
        std::string name;
        for (const wchar_t* w = entry.pwszDNSName; *w != 0; ++w) {
          name.push_back(*w < 128 ? static_cast<char>(*w) : '?');
        }
        matched = NameMatches(host, name);
      }
    }
    LocalFree(names);
    return matched;
  }
  char common[256] = {};
  CertGetNameStringA(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                     common, sizeof common);
  return !is_ip && NameMatches(host, common);
}

class SchannelContext : public TlsContext {
 public:
  explicit SchannelContext(const TlsOptions& options) : Opts(options) {
    Extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!Opts.CaFile.empty() && !LoadCaFile(Opts.CaFile, Extra)) {
      SetupProblem = "cannot read CA file " + Opts.CaFile;
    }
    Pin = NormalisedPin(Opts.Pin);
    if (!Opts.Pin.empty() && Pin.empty()) SetupProblem = "a pin is 64 hex digits";
    // The certificate is checked here, after the handshake; Schannel does
    // not check it on its own.
    for (DWORD protocols :
         {DWORD{SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT}, DWORD{SP_PROT_TLS1_2_CLIENT}}) {
      SCHANNEL_CRED credentials{};
      credentials.dwVersion = SCHANNEL_CRED_VERSION;
      credentials.grbitEnabledProtocols = protocols;
      credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
      TimeStamp expiry;
      const SECURITY_STATUS status =
          AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                    nullptr, &credentials, nullptr, nullptr, &Credentials, &expiry);
      if (status == SEC_E_OK) {
        HaveCredentials = true;
        break;
      }
      if (SetupProblem.empty()) SetupProblem = ErrorText("no TLS credentials", status);
    }
    if (HaveCredentials && SetupProblem.rfind("no TLS credentials", 0) == 0) SetupProblem.clear();
  }
  ~SchannelContext() override {
    if (HaveCredentials) FreeCredentialsHandle(&Credentials);
    if (Extra != nullptr) CertCloseStore(Extra, 0);
  }
  SchannelContext(const SchannelContext&) = delete;
  SchannelContext& operator=(const SchannelContext&) = delete;

  std::unique_ptr<TlsConnection> Connect(TlsTransport& transport, bool resume) override;
  const TlsOptions& Options() const override { return Opts; }

  TlsOptions Opts;
  std::string Pin;
  std::string SetupProblem;
  // One credentials handle for the control connection and its data
  // connections: Schannel resumes sessions per handle and target name.
  CredHandle Credentials{};
  bool HaveCredentials = false;
  HCERTSTORE Extra = nullptr;
};

class SchannelConnection : public TlsConnection {
 public:
  SchannelConnection(SchannelContext& context, TlsTransport& transport)
      : Context(context), Transport(transport) {}
  ~SchannelConnection() override {
    if (HaveContext) DeleteSecurityContext(&Handle);
  }
  SchannelConnection(const SchannelConnection&) = delete;
  SchannelConnection& operator=(const SchannelConnection&) = delete;

  TlsFailure Handshake() override;
  int Read(char* buffer, int size, TlsFailure& failure) override;
  bool Write(const char* data, int length) override;
  bool HasBuffered() const override { return PlainPos < Plain.size() || !In.empty(); }
  void Close() override;
  bool CloseNotify() override;
  std::string Detail() const override { return DetailText; }
  bool Resumed() const override {
    SecPkgContext_SessionInfo info{};
    return HaveContext &&
           QueryContextAttributesA(const_cast<CtxtHandle*>(&Handle), SECPKG_ATTR_SESSION_INFO,
                                   &info) == SEC_E_OK &&
           (info.dwFlags & SSL_SESSION_RECONNECT) != 0;
  }

 private:
  static constexpr DWORD kFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                  ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                  ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;
  // Reads more ciphertext into In: false at the peer's close or when the
  // wait ended (TimedOut tells which).
  bool ReadMore();
  void SendToken(SecBuffer& token);
  // Feeds In to InitializeSecurityContext until the handshake (or a TLS 1.3
  // post-handshake message) is done.
  SECURITY_STATUS Negotiate(bool first);
  TlsFailure CheckPeer();
  // Decrypts what In holds; 1 plaintext or nothing yet, 0 close_notify, -2 failure.
  int DecryptSome();
  const char* Target() const { return Context.Opts.Host.c_str(); }

  SchannelContext& Context;
  TlsTransport& Transport;
  CtxtHandle Handle{};
  bool HaveContext = false;
  SecPkgContext_StreamSizes Sizes{};
  std::vector<char> In;
  std::vector<char> Plain;
  std::size_t PlainPos = 0;
  bool TimedOut = false;
  bool PeerClosed = false;
  // The peer's close_notify came: every later read gives 0.
  bool CloseNotified = false;
  bool Closed = false;
  std::string DetailText;
};

std::unique_ptr<TlsConnection> SchannelContext::Connect(TlsTransport& transport, bool) {
  // Resumption is Schannel's own: the shared credentials and target name.
  return std::make_unique<SchannelConnection>(*this, transport);
}

bool SchannelConnection::ReadMore() {
  char chunk[16 * 1024];
  const int n = Transport.Read(chunk, sizeof chunk);
  TimedOut = n < 0;
  if (n <= 0) {
    if (n == 0) PeerClosed = true;
    return false;
  }
  In.insert(In.end(), chunk, chunk + n);
  return true;
}

void SchannelConnection::SendToken(SecBuffer& token) {
  if (token.pvBuffer == nullptr) return;
  if (token.cbBuffer > 0) {
    try {
      Transport.Write(static_cast<const char*>(token.pvBuffer), static_cast<int>(token.cbBuffer));
    } catch (...) {
      FreeContextBuffer(token.pvBuffer);
      token.pvBuffer = nullptr;
      throw;
    }
  }
  FreeContextBuffer(token.pvBuffer);
  token.pvBuffer = nullptr;
}

SECURITY_STATUS SchannelConnection::Negotiate(bool first) {
  SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
  if (first) {
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, &out};
    DWORD attributes = 0;
    status = InitializeSecurityContextA(&Context.Credentials, nullptr, const_cast<char*>(Target()),
                                        kFlags, 0, 0, nullptr, 0, &Handle, &out_desc, &attributes,
                                        nullptr);
    if (status != SEC_I_CONTINUE_NEEDED) return status;
    HaveContext = true;
    SendToken(out);
  }
  for (;;) {
    if (In.empty() && !ReadMore()) return SEC_E_INCOMPLETE_MESSAGE;
    SecBuffer in[2] = {{static_cast<unsigned long>(In.size()), SECBUFFER_TOKEN, In.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, &out};
    DWORD attributes = 0;
    status = InitializeSecurityContextA(&Context.Credentials, &Handle, const_cast<char*>(Target()),
                                        kFlags, 0, 0, &in_desc, 0, nullptr, &out_desc, &attributes,
                                        nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      if (out.pvBuffer != nullptr) FreeContextBuffer(out.pvBuffer);
      if (!ReadMore()) return status;
      continue;
    }
    SendToken(out);
    if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0) {
      In.erase(In.begin(), In.end() - in[1].cbBuffer);
    } else {
      In.clear();
    }
    if (status != SEC_I_CONTINUE_NEEDED) return status;
  }
}

TlsFailure SchannelConnection::Handshake() {
  if (!Context.SetupProblem.empty() || !Context.HaveCredentials) {
    DetailText = Context.SetupProblem;
    return TlsFailure::Setup;
  }
  const SECURITY_STATUS status = Negotiate(true);
  if (status != SEC_E_OK) {
    DetailText = TimedOut     ? "time-out"
                 : PeerClosed ? "closed by the server"
                              : ErrorText("refused", status);
    return TlsFailure::Handshake;
  }
  QueryContextAttributesA(&Handle, SECPKG_ATTR_STREAM_SIZES, &Sizes);
  return CheckPeer();
}

TlsFailure SchannelConnection::CheckPeer() {
  if (!Context.Opts.Verify) return TlsFailure::None;
  PCCERT_CONTEXT certificate = nullptr;
  if (QueryContextAttributesA(&Handle, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK ||
      certificate == nullptr) {
    DetailText = "no certificate";
    return TlsFailure::Untrusted;
  }
  struct Release {
    PCCERT_CONTEXT c;
    ~Release() { CertFreeCertificateContext(c); }
  } release{certificate};

  if (!Context.Pin.empty()) {
    const std::string pin = KeyPin(certificate);
    if (pin == Context.Pin) return TlsFailure::None;
    DetailText = "key " + pin;
    return TlsFailure::PinMismatch;
  }

  // The chain, with the server's intermediates and the CA file at hand.
  HCERTSTORE collection = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (certificate->hCertStore != nullptr)
    CertAddStoreToCollection(collection, certificate->hCertStore, 0, 0);
  CertAddStoreToCollection(collection, Context.Extra, 0, 0);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  const BOOL built =
      CertGetCertificateChain(nullptr, certificate, nullptr, collection, &para, 0, nullptr, &chain);
  CertCloseStore(collection, 0);
  if (!built || chain == nullptr || chain->cChain == 0) {
    DetailText = "no chain";
    return TlsFailure::Untrusted;
  }
  DWORD errors = chain->TrustStatus.dwErrorStatus;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  // A root that the caller's CA file holds is trusted like a system root.
  PCCERT_CONTEXT listed = CertFindCertificateInStore(Context.Extra, X509_ASN_ENCODING, 0,
                                                     CERT_FIND_EXISTING, root, nullptr);
  if (listed != nullptr) {
    CertFreeCertificateContext(listed);
    errors &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN);
  }
  // Revocation is not asked for.
  errors &=
      ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  CertFreeCertificateChain(chain);
  const DWORD time_errors = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_CTL_IS_NOT_TIME_VALID;
  if ((errors & ~time_errors) != 0) {
    DetailText = ErrorText("chain status", static_cast<long>(errors));
    return TlsFailure::Untrusted;
  }
  if (errors != 0) return TlsFailure::Expired;
  if (!HostMatches(certificate, Context.Opts.Host)) return TlsFailure::WrongName;
  return TlsFailure::None;
}

int SchannelConnection::DecryptSome() {
  while (!In.empty()) {
    SecBuffer buffers[4] = {{static_cast<unsigned long>(In.size()), SECBUFFER_DATA, In.data()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = DecryptMessage(&Handle, &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return 1;
    if (status == SEC_I_CONTEXT_EXPIRED) {
      In.clear();
      CloseNotified = true;
      return 0;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
      DetailText = ErrorText("decrypt", status);
      return -2;
    }
    std::vector<char> extra;
    bool any_data = false;
    for (const SecBuffer& b : buffers) {
      if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) any_data = true;
      if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
        const char* p = static_cast<const char*>(b.pvBuffer);
        Plain.insert(Plain.end(), p, p + b.cbBuffer);
      } else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
        const char* p = static_cast<const char*>(b.pvBuffer);
        extra.assign(p, p + b.cbBuffer);
      }
    }
    In.swap(extra);
    // Wine's Schannel answers close_notify with SEC_E_OK, no data and
    // nothing left over, where Windows gives SEC_I_CONTEXT_EXPIRED.
    if (status == SEC_E_OK && !any_data && In.empty()) {
      CloseNotified = true;
      return 0;
    }
    if (status == SEC_I_RENEGOTIATE) {
      // A post-handshake message (TLS 1.3 tickets): the context takes it.
      const SECURITY_STATUS again = Negotiate(false);
      if (again != SEC_E_OK && again != SEC_E_INCOMPLETE_MESSAGE) {
        DetailText = ErrorText("post-handshake", again);
        return -2;
      }
    }
    if (PlainPos < Plain.size()) return 1;
  }
  return 1;
}

int SchannelConnection::Read(char* buffer, int size, TlsFailure& failure) {
  for (;;) {
    if (CloseNotified && PlainPos == Plain.size()) return 0;
    if (PlainPos < Plain.size()) {
      const std::size_t count = std::min(static_cast<std::size_t>(size), Plain.size() - PlainPos);
      std::memcpy(buffer, Plain.data() + PlainPos, count);
      PlainPos += count;
      if (PlainPos == Plain.size()) {
        Plain.clear();
        PlainPos = 0;
      }
      return static_cast<int>(count);
    }
    const int decrypted = DecryptSome();
    if (decrypted == 0) return 0;
    if (decrypted < 0) {
      failure = TlsFailure::Io;
      return -2;
    }
    if (PlainPos < Plain.size()) continue;
    if (!ReadMore()) {
      if (TimedOut) return -1;
      DetailText = "closed without close_notify";
      failure = TlsFailure::Io;
      return -2;
    }
  }
}

bool SchannelConnection::Write(const char* data, int length) {
  std::vector<char> record;
  int done = 0;
  while (done < length) {
    const int part = std::min(length - done, static_cast<int>(Sizes.cbMaximumMessage));
    record.resize(Sizes.cbHeader + static_cast<std::size_t>(part) + Sizes.cbTrailer);
    std::memcpy(record.data() + Sizes.cbHeader, data + done, static_cast<std::size_t>(part));
    SecBuffer buffers[4] = {
        {Sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
        {static_cast<unsigned long>(part), SECBUFFER_DATA, record.data() + Sizes.cbHeader},
        {Sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + Sizes.cbHeader + part},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = EncryptMessage(&Handle, 0, &desc, 0);
    if (status != SEC_E_OK) {
      DetailText = ErrorText("encrypt", status);
      return false;
    }
    Transport.Write(record.data(), static_cast<int>(buffers[0].cbBuffer + buffers[1].cbBuffer +
                                                    buffers[2].cbBuffer));
    done += part;
  }
  return true;
}

bool SchannelConnection::CloseNotify() {
  if (Closed || !HaveContext) return false;
  Closed = true;
  DWORD type = SCHANNEL_SHUTDOWN;
  SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
  SecBufferDesc control_desc{SECBUFFER_VERSION, 1, &control};
  if (ApplyControlToken(&Handle, &control_desc) != SEC_E_OK) return false;
  SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc out_desc{SECBUFFER_VERSION, 1, &out};
  DWORD attributes = 0;
  const SECURITY_STATUS status =
      InitializeSecurityContextA(&Context.Credentials, &Handle, const_cast<char*>(Target()), kFlags,
                                 0, 0, nullptr, 0, nullptr, &out_desc, &attributes, nullptr);
  const bool have_token = out.pvBuffer != nullptr && out.cbBuffer > 0;
  SendToken(out);
  return (status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) && have_token;
}

// close_notify, then the peer's (see the OpenSSL back-end for why).
void SchannelConnection::Close() {
  if (!CloseNotify() || CloseNotified) return;
  std::size_t drained = 0;
  char sink[16 * 1024];
  TlsFailure ignored = TlsFailure::None;
  while (drained < 256 * 1024) {
    const int n = Read(sink, sizeof sink, ignored);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::shared_ptr<TlsContext> TlsContext::Make(const TlsOptions& options) {
  return std::make_shared<SchannelContext>(options);
}

}  // namespace port
