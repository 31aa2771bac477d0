// The TLS back-end on Windows: Schannel through SSPI (secur32.dll), with the
// certificate checked here (crypt32.dll): the chain built for server
// authentication against the system's trust store plus the caller's CA
// file, the SSL policy, then the host and pin checks both back-ends share.
#define SECURITY_WIN32
#include <windows.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "port/port.h"
#include "port/tls.h"

// The SSL policy's checks to leave out (wininet.h's names).
#ifndef SECURITY_FLAG_IGNORE_UNKNOWN_CA
#define SECURITY_FLAG_IGNORE_UNKNOWN_CA 0x00000100
#endif
#ifndef SECURITY_FLAG_IGNORE_REVOCATION
#define SECURITY_FLAG_IGNORE_REVOCATION 0x00000080
#endif
#ifndef SECURITY_FLAG_IGNORE_CERT_CN_INVALID
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000
#endif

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

std::string Utf8Of(const wchar_t* text, int length = -1) {
  if (text == nullptr) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
  if (length < 0 && !utf8.empty() && utf8.back() == '\0') utf8.pop_back();
  return utf8;
}

std::wstring WideOf(const std::string& utf8) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// "what 0x00000010", for what no system message describes (bit masks).
std::string CodeText(const char* what, unsigned long code) {
  char text[64];
  std::snprintf(text, sizeof text, "%s 0x%08lx", what, code);
  return text;
}

// "what 0x80090308: the system's words" in UTF-8, on one line.
std::string ErrorText(const char* what, long status) {
  std::string text = CodeText(what, static_cast<unsigned long>(status));
  wchar_t* words = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  if (n > 0 && words != nullptr) {
    std::string line = Utf8Of(words, static_cast<int>(n));
    for (char& c : line) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    if (!line.empty()) text += ": " + line;
  }
  if (words != nullptr) LocalFree(words);
  return text;
}

// The whole file, its name read by the header's UTF-8 rule (FileOpen).
bool ReadWholeFile(const std::string& path, std::string& content) {
  const FileHandle file = FileOpen(path.c_str(), FileAccess::Read);
  if (file == kNoFile) return false;
  content.clear();
  char chunk[16 * 1024];
  std::int64_t n = 0;
  while ((n = FileRead(file, chunk, sizeof chunk)) > 0) {
    content.append(chunk, static_cast<std::size_t>(n));
    if (content.size() > (64u << 20)) break;  // no CA bundle is that big
  }
  FileClose(file);
  return n == 0;
}

// The CA file's certificates in a memory store; false when it cannot be read
// or holds none.
bool LoadCaFile(const std::string& path, HCERTSTORE store) {
  std::string pem;
  if (!ReadWholeFile(path, pem)) return false;
  int added = 0;
  for (const std::string& der : PemCertificates(pem)) {
    if (CertAddEncodedCertificateToStore(
            store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
            static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      ++added;
    }
  }
  return added > 0;
}

// What the certificate names, for the common host check.
CertificateNames NamesOf(PCCERT_CONTEXT certificate) {
  CertificateNames names;
  PCERT_EXTENSION extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                        certificate->pCertInfo->rgExtension);
  CERT_ALT_NAME_INFO* alternatives = nullptr;
  DWORD size = 0;
  if (extension != nullptr &&
      CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                          extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &alternatives,
                          &size)) {
    for (DWORD i = 0; i < alternatives->cAltEntry; ++i) {
      const CERT_ALT_NAME_ENTRY& entry = alternatives->rgAltEntry[i];
      if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
        names.Dns.push_back(Utf8Of(entry.pwszDNSName));
      } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
        names.Ips.emplace_back(reinterpret_cast<const char*>(entry.IPAddress.pbData),
                               entry.IPAddress.cbData);
      }
    }
    LocalFree(alternatives);
  }
  wchar_t common[256] = {};
  if (CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                         common, 256) > 1) {
    names.CommonName = Utf8Of(common);
  }
  return names;
}

TlsFailure FromPolicyError(DWORD error) {
  const auto status = static_cast<HRESULT>(error);
  if (status == CERT_E_EXPIRED || status == CERT_E_VALIDITYPERIODNESTING) {
    return TlsFailure::Expired;
  }
  if (status == CERT_E_CN_NO_MATCH) return TlsFailure::WrongName;
  return TlsFailure::Untrusted;
}

class SchannelContext : public TlsContext {
 public:
  // Problems with the CA file, the pin or the credentials are not thrown but kept in SetupProblem,
  // which makes each Handshake on this context return Setup.
  explicit SchannelContext(const TlsOptions& options) : Opts(options) {
    Extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!Opts.CaFile.empty() && !LoadCaFile(Opts.CaFile, Extra)) {
      SetupProblem = "cannot read CA file " + Opts.CaFile;
    }
    Pin = NormalisedPin(Opts.Pin);
    // A malformed pin has to block the set-up: with Pin empty, CheckPeer would skip the pin
    // comparison and judge the certificate by its chain instead.
    if (!Opts.Pin.empty() && Pin.empty()) SetupProblem = "a pin is 64 hex digits";
    // The certificate is checked here, after the handshake; Schannel does
    // not check it on its own.
    for (DWORD protocols :
         {DWORD{SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT}, DWORD{SP_PROT_TLS1_2_CLIENT}}) {
      // The first pass asks for TLS 1.2 and 1.3, the second for 1.2 alone, which serves a system
      // that refuses the first set.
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
      // Keeps the earliest message, so a CA file or pin problem is not hidden by a credentials
      // failure.
      if (SetupProblem.empty()) SetupProblem = ErrorText("no TLS credentials", status);
    }
    // When the second pass succeeds, the message of the first is dropped. The rfind from position
    // 0 tests how the text starts, so it must agree with the wording above; CA file and pin
    // messages stay.
    if (HaveCredentials && SetupProblem.rfind("no TLS credentials", 0) == 0) SetupProblem.clear();
  }
  // Connections keep a reference to this object and use its Credentials, so they must be gone
  // before it is destroyed.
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
  // The CA file's certificates; an empty store when no file is given.
  HCERTSTORE Extra = nullptr;
};

class SchannelConnection : public TlsConnection {
 public:
  SchannelConnection(SchannelContext& context, TlsTransport& transport)
      : Context(context), Transport(transport), TargetName(SniName(context.Opts.Host)) {}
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
  // post-handshake message, or a renegotiation) is done.
  SECURITY_STATUS Negotiate(bool first);
  // The stream sizes and the peer, after every handshake.
  TlsFailure Established();
  TlsFailure CheckPeer();
  // Decrypts what In holds; 1 plaintext or nothing yet, 0 close_notify, -2 failure.
  int DecryptSome();
  // The target name: the host name for SNI and Schannel's session cache,
  // none for an address (no SNI then).
  char* Target() { return TargetName.empty() ? nullptr : TargetName.data(); }

  SchannelContext& Context;
  TlsTransport& Transport;
  std::string TargetName;
  CtxtHandle Handle{};
  bool HaveContext = false;
  DWORD Requested = kFlags;
  SecPkgContext_StreamSizes Sizes{};
  std::vector<char> In;
  std::vector<char> Plain;
  std::size_t PlainPos = 0;
  bool TimedOut = false;
  bool PeerClosed = false;
  // The peer's close_notify came: every later read gives 0.
  bool CloseNotified = false;
  // The last record decrypted to nothing and left nothing over. Wine gives
  // its close_notify so; an empty record is data all the same, and only
  // the connection's end right after it ends the data in order.
  bool EmptyRecordLast = false;
  bool Closed = false;
  std::string DetailText;
};

std::unique_ptr<TlsConnection> SchannelContext::Connect(TlsTransport& transport, bool) {
  // Resumption is Schannel's own: the shared credentials and target name.
  return std::make_unique<SchannelConnection>(*this, transport);
}

// New bytes go behind the ones not yet consumed. The insertion can move In's storage, so pointers
// into In from before the call must not be used after it.
bool SchannelConnection::ReadMore() {
  char chunk[16 * 1024];
  const int n = Transport.Read(chunk, sizeof chunk);
  // Set afresh on each call, so it describes the latest read only.
  TimedOut = n < 0;
  if (n <= 0) {
    if (n == 0) PeerClosed = true;
    return false;
  }
  In.insert(In.end(), chunk, chunk + n);
  return true;
}

// ISC_REQ_ALLOCATE_MEMORY makes Schannel allocate the token, so it is freed here on every path,
// including the one where the transport throws. A null buffer means there is nothing to send.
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
    status = InitializeSecurityContextA(&Context.Credentials, nullptr, Target(), Requested, 0, 0,
                                        nullptr, 0, &Handle, &out_desc, &attributes, nullptr);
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
    status = InitializeSecurityContextA(&Context.Credentials, &Handle, Target(), Requested, 0, 0,
                                        &in_desc, 0, nullptr, &out_desc, &attributes, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      if (out.pvBuffer != nullptr) FreeContextBuffer(out.pvBuffer);
      if (!ReadMore()) return status;
      continue;
    }
    if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
      // The server asks for a client certificate (vsftpd does by default):
      // we have none to give, and go on without one. The same input is
      // given again.
      if (out.pvBuffer != nullptr) FreeContextBuffer(out.pvBuffer);
      if ((Requested & ISC_REQ_USE_SUPPLIED_CREDS) != 0) return status;
      Requested |= ISC_REQ_USE_SUPPLIED_CREDS;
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
  return Established();
}

TlsFailure SchannelConnection::Established() {
  const SECURITY_STATUS sizes = QueryContextAttributesA(&Handle, SECPKG_ATTR_STREAM_SIZES, &Sizes);
  if (sizes != SEC_E_OK || Sizes.cbMaximumMessage == 0) {
    DetailText = ErrorText("no stream sizes", sizes);
    return TlsFailure::Handshake;
  }
  return CheckPeer();
}

// The pin is checked whenever one is set; verification off leaves out the
// chain and the name only.
TlsFailure SchannelConnection::CheckPeer() {
  PCCERT_CONTEXT certificate = nullptr;
  const SECURITY_STATUS got =
      QueryContextAttributesA(&Handle, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
  if (got != SEC_E_OK || certificate == nullptr) {
    if (!Context.Pin.empty()) {
      DetailText = "no certificate";
      return TlsFailure::PinMismatch;
    }
    if (!Context.Opts.Verify) return TlsFailure::None;
    DetailText = "no certificate";
    return TlsFailure::Untrusted;
  }
  struct Release {
    PCCERT_CONTEXT c;
    ~Release() { CertFreeCertificateContext(c); }
  } release{certificate};

  if (!Context.Pin.empty()) {
    const std::string key = KeyPin(certificate);
    if (PinMatches(Context.Pin, key)) return TlsFailure::None;
    DetailText = "key " + key;
    return TlsFailure::PinMismatch;
  }
  if (!Context.Opts.Verify) return TlsFailure::None;

  // The chain for server authentication, with the server's intermediates
  // and the CA file at hand.
  HCERTSTORE collection = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (collection == nullptr) {
    DetailText = "no certificate store";
    return TlsFailure::Untrusted;
  }
  if (certificate->hCertStore != nullptr)
    CertAddStoreToCollection(collection, certificate->hCertStore, 0, 0);
  CertAddStoreToCollection(collection, Context.Extra, 0, 0);
  LPSTR server_auth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  const BOOL built =
      CertGetCertificateChain(nullptr, certificate, nullptr, collection, &para, 0, nullptr, &chain);
  CertCloseStore(collection, 0);
  if (!built || chain == nullptr || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    if (chain != nullptr) CertFreeCertificateChain(chain);
    DetailText = "no chain";
    return TlsFailure::Untrusted;
  }
  struct ReleaseChain {
    PCCERT_CHAIN_CONTEXT c;
    ~ReleaseChain() { CertFreeCertificateChain(c); }
  } release_chain{chain};

  DWORD errors = chain->TrustStatus.dwErrorStatus;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  // A root that the caller's CA file holds is trusted like a system root.
  PCCERT_CONTEXT listed = CertFindCertificateInStore(Context.Extra, X509_ASN_ENCODING, 0,
                                                     CERT_FIND_EXISTING, root, nullptr);
  const bool root_listed = listed != nullptr;
  if (listed != nullptr) CertFreeCertificateContext(listed);
  if (root_listed) {
    errors &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN);
  }
  // Revocation is not asked for.
  errors &=
      ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  const DWORD time_errors = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_CTL_IS_NOT_TIME_VALID;
  if ((errors & ~time_errors) != 0) {
    DetailText = CodeText("chain status", errors);
    return TlsFailure::Untrusted;
  }
  if (errors != 0) {
    DetailText = "outside its validity";
    return TlsFailure::Expired;
  }

  // The SSL policy for a server: usage, validity and (for a name) the name
  // by Windows' rules; an address is left to the common check alone.
  const bool address = IsAddressLiteral(Context.Opts.Host);
  std::wstring server_name = WideOf(HostWithoutBrackets(Context.Opts.Host));
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_REVOCATION;
  if (root_listed) ssl.fdwChecks |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  if (address) ssl.fdwChecks |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
  ssl.pwszServerName = server_name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
    DetailText = "no SSL policy";
    return TlsFailure::Untrusted;
  }
  if (status.dwError != 0) {
    DetailText = ErrorText("SSL policy", static_cast<long>(status.dwError));
    return FromPolicyError(status.dwError);
  }
  if (!HostMatches(Context.Opts.Host, NamesOf(certificate))) {
    DetailText = "not for " + Context.Opts.Host;
    return TlsFailure::WrongName;
  }
  return TlsFailure::None;
}

int SchannelConnection::DecryptSome() {
  while (!In.empty()) {
    // The record's outer type: 21 is an alert (TLS 1.2 shows it; TLS 1.3
    // hides it inside).
    const bool alert_record = static_cast<unsigned char>(In[0]) == 21;
    SecBuffer buffers[4] = {{static_cast<unsigned long>(In.size()), SECBUFFER_DATA, In.data()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = DecryptMessage(&Handle, &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return 1;
    if (status == SEC_I_CONTEXT_EXPIRED) {
      // The peer's close_notify.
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
      if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
        any_data = true;
        const char* p = static_cast<const char*>(b.pvBuffer);
        Plain.insert(Plain.end(), p, p + b.cbBuffer);
      } else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
        const char* p = static_cast<const char*>(b.pvBuffer);
        extra.assign(p, p + b.cbBuffer);
      }
    }
    In.swap(extra);
    if (status == SEC_E_OK && !any_data) {
      // An alert that decrypts to nothing is the peer's close_notify (Wine
      // gives it so); an empty data record is no end.
      if (alert_record) {
        In.clear();
        CloseNotified = true;
        return 0;
      }
      EmptyRecordLast = In.empty();
      continue;
    }
    EmptyRecordLast = false;
    if (status == SEC_I_RENEGOTIATE) {
      // A renegotiation, or a TLS 1.3 post-handshake message (tickets): the
      // context takes it, and the peer is checked again, as a renegotiation
      // may bring another certificate.
      const SECURITY_STATUS again = Negotiate(false);
      if (again != SEC_E_OK && again != SEC_E_INCOMPLETE_MESSAGE) {
        DetailText = ErrorText("post-handshake", again);
        return -2;
      }
      if (again == SEC_E_OK && Established() != TlsFailure::None) {
        DetailText = "renegotiation: " + DetailText;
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
      if (EmptyRecordLast) {
        // Wine's close_notify of TLS 1.3, then the end of the connection.
        CloseNotified = true;
        return 0;
      }
      DetailText = "closed without close_notify";
      failure = TlsFailure::Io;
      return -2;
    }
    EmptyRecordLast = false;
  }
}

bool SchannelConnection::Write(const char* data, int length) {
  if (Sizes.cbMaximumMessage == 0) {
    DetailText = "no stream sizes";
    return false;
  }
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
      InitializeSecurityContextA(&Context.Credentials, &Handle, Target(), Requested, 0, 0, nullptr,
                                 0, nullptr, &out_desc, &attributes, nullptr);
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

// A set-up problem does not show here: the context is returned all the same, and Handshake reports
// it.
std::shared_ptr<TlsContext> TlsContext::Make(const TlsOptions& options) {
  return std::make_shared<SchannelContext>(options);
}

}  // namespace port
