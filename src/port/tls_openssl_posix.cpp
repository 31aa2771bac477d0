// The TLS back-end on POSIX: OpenSSL 3. Records go through a BIO of our own
// that calls the TlsTransport, so OpenSSL never sees the socket.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "port/tls.h"

namespace port {

namespace {

// The system's trust store, read once and shared by every context: reading
// the system bundle takes tens of milliseconds, too much for each logon and
// each data worker. It is read again after a day, so that a long-lived host
// sees certificate updates. Returns a reference the caller frees.
X509_STORE* SystemTrustStore() {
  static std::mutex guard;
  static X509_STORE* store = nullptr;
  static std::chrono::steady_clock::time_point read_at;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(guard);
  if (store == nullptr || now - read_at > std::chrono::hours(24)) {
    // Should a fresh store not be had, the one read before stays.
    if (X509_STORE* fresh = X509_STORE_new()) {
      X509_STORE_set_default_paths(fresh);
      ERR_clear_error();
      X509_STORE_free(store);
      store = fresh;
      read_at = now;
    }
  }
  if (store == nullptr) return nullptr;
  X509_STORE_up_ref(store);
  return store;
}

// A store holding the system's certificates and a CA file's: the shared
// certificates are taken by reference, the system directory is searched as
// OpenSSL's default paths would. Null when the file cannot be read.
X509_STORE* SystemTrustStoreWith(const std::string& ca_file) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  if (X509_STORE* system = SystemTrustStore()) {
    X509_STORE_lock(system);
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(system);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
        X509_STORE_add_cert(store, certificate);
    }
    X509_STORE_unlock(system);
    X509_STORE_free(system);
  }
  if (X509_LOOKUP* directory = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()))
    X509_LOOKUP_add_dir(directory, nullptr, X509_FILETYPE_DEFAULT);
  if (X509_STORE_load_file(store, ca_file.c_str()) != 1) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

// What the BIO works with: the transport, ciphertext read ahead of need,
// and an exception of the transport that must cross OpenSSL's C frames.
struct BioState {
  TlsTransport* Transport = nullptr;
  std::vector<char> In = std::vector<char>(64 * 1024);
  std::size_t InPos = 0;
  std::size_t InLen = 0;
  bool Eof = false;
  std::exception_ptr Error;
};

int BioWrite(BIO* bio, const char* data, int length) {
  auto* state = static_cast<BioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (state->Error) return -1;
  try {
    state->Transport->Write(data, length);
    return length;
  } catch (...) {
    state->Error = std::current_exception();
    return -1;
  }
}

int BioRead(BIO* bio, char* buffer, int size) {
  auto* state = static_cast<BioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (state->Error) return -1;
  if (state->InPos == state->InLen) {
    if (state->Eof) return 0;
    int n = 0;
    try {
      n = state->Transport->Read(state->In.data(), static_cast<int>(state->In.size()));
    } catch (...) {
      state->Error = std::current_exception();
      return -1;
    }
    if (n < 0) {
      // Nothing within the wait: OpenSSL keeps its state and is asked again.
      BIO_set_retry_read(bio);
      return -1;
    }
    if (n == 0) {
      state->Eof = true;
      return 0;
    }
    state->InPos = 0;
    state->InLen = static_cast<std::size_t>(n);
  }
  const std::size_t count = std::min(static_cast<std::size_t>(size), state->InLen - state->InPos);
  std::memcpy(buffer, state->In.data() + state->InPos, count);
  state->InPos += count;
  return static_cast<int>(count);
}

long BioControl(BIO* bio, int command, long, void*) {
  auto* state = static_cast<BioState*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_PENDING:
      return state == nullptr ? 0 : static_cast<long>(state->InLen - state->InPos);
    case BIO_CTRL_EOF: return state != nullptr && state->Eof && state->InPos == state->InLen;
    default: return 0;
  }
}

int BioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* TransportMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ftpbridge transport");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    BIO_meth_set_create(m, BioCreate);
    return m;
  }();
  return method;
}

std::string OpenSslErrors() {
  std::string text;
  while (unsigned long e = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(e, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

// The pin of the certificate's key (see KeyPinOf).
std::string KeyPin(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  if (length <= 0) return std::string();
  std::string pin = KeyPinOf(der, static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return pin;
}

std::string Asn1Text(const ASN1_STRING* text) {
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                     static_cast<std::size_t>(ASN1_STRING_length(text)));
}

// The names the certificate gives for the common host check.
CertificateNames NamesOf(X509* certificate) {
  CertificateNames names;
  auto* alternatives = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
    if (name->type == GEN_DNS) names.Dns.push_back(Asn1Text(name->d.dNSName));
    if (name->type == GEN_IPADD) names.Ips.push_back(Asn1Text(name->d.iPAddress));
  }
  GENERAL_NAMES_free(alternatives);
  const X509_NAME* subject = X509_get_subject_name(certificate);
  const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (at >= 0) {
    names.CommonName = Asn1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
  }
  return names;
}

TlsFailure FromVerifyResult(long result) {
  switch (result) {
    case X509_V_OK: return TlsFailure::None;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return TlsFailure::Expired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return TlsFailure::WrongName;
    default: return TlsFailure::Untrusted;
  }
}

class OpenSslContext;

class OpenSslConnection : public TlsConnection {
 public:
  OpenSslConnection(OpenSslContext& context, TlsTransport& transport, bool resume);
  ~OpenSslConnection() override;
  OpenSslConnection(const OpenSslConnection&) = delete;
  OpenSslConnection& operator=(const OpenSslConnection&) = delete;

  TlsFailure Handshake() override;
  int Read(char* buffer, int size, TlsFailure& failure) override;
  bool Write(const char* data, int length) override;
  bool HasBuffered() const override {
    return SSL_has_pending(Ssl) != 0 || State.InPos < State.InLen;
  }
  void Close() override;
  bool CloseNotify() override;
  std::string Detail() const override { return DetailText; }
  bool Resumed() const override { return SSL_session_reused(Ssl) == 1; }

 private:
  // Throws a transport exception that OpenSSL's frames kept.
  void RethrowTransportError() {
    if (State.Error) {
      std::exception_ptr error = State.Error;
      State.Error = nullptr;
      std::rethrow_exception(error);
    }
  }
  TlsFailure CheckPeer();

  OpenSslContext& Context;
  BioState State;
  SSL* Ssl = nullptr;
  bool Closed = false;
  std::string DetailText;
  std::string HostProblem;
};

class OpenSslContext : public TlsContext {
 public:
  explicit OpenSslContext(const TlsOptions& options) : Opts(options) {
    Ctx = SSL_CTX_new(TLS_client_method());
    if (Ctx == nullptr) {
      SetupProblem = "no TLS context: " + OpenSslErrors();
      return;
    }
    SSL_CTX_set_min_proto_version(Ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(Ctx, TLS1_3_VERSION);
    // The peer is checked after the handshake (CheckPeer), so that each
    // failure gets its own reason; nothing is sent before that check.
    SSL_CTX_set_verify(Ctx, SSL_VERIFY_NONE, nullptr);
    X509_STORE* trust =
        Opts.CaFile.empty() ? SystemTrustStore() : SystemTrustStoreWith(Opts.CaFile);
    if (trust == nullptr && !Opts.CaFile.empty()) {
      SetupProblem = "cannot read CA file " + Opts.CaFile + ": " + OpenSslErrors();
    }
    if (trust != nullptr) {
      SSL_CTX_set1_cert_store(Ctx, trust);
      X509_STORE_free(trust);
    }
    if (!Opts.Pin.empty() && NormalisedPin(Opts.Pin).empty()) {
      SetupProblem = "a pin is 64 hex digits";
    }
    Pin = NormalisedPin(Opts.Pin);
    SSL_CTX_set_session_cache_mode(Ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_set_app_data(Ctx, this);
    SSL_CTX_sess_set_new_cb(Ctx, &OpenSslContext::NewSession);
    ERR_clear_error();
  }
  ~OpenSslContext() override {
    for (SSL_SESSION* session : Fresh) SSL_SESSION_free(session);
    if (Offered != nullptr) SSL_SESSION_free(Offered);
    if (ControlSession != nullptr) SSL_SESSION_free(ControlSession);
    SSL_CTX_free(Ctx);
  }
  OpenSslContext(const OpenSslContext&) = delete;
  OpenSslContext& operator=(const OpenSslContext&) = delete;

  std::unique_ptr<TlsConnection> Connect(TlsTransport& transport, bool resume) override {
    return std::make_unique<OpenSslConnection>(*this, transport, resume);
  }
  const TlsOptions& Options() const override { return Opts; }

  SSL_CTX* Ctx = nullptr;
  TlsOptions Opts;
  std::string Pin;
  std::string SetupProblem;
  // Sessions to resume. OpenSSL offers a TLS 1.3 session once only (it is
  // not resumable after its use), and some servers take each ticket once
  // (stateful tickets) but issue new ones on data connections: so a data
  // connection takes the newest ticket not yet offered, and when none is
  // left, a copy of the control connection's newest session, which every
  // data connection of the session can offer again (servers that issue
  // tickets only at the control connection's handshake, TLS 1.2 session
  // IDs).
  static constexpr std::size_t kKeptSessions = 8;
  std::vector<SSL_SESSION*> Fresh;  // newest last
  SSL_SESSION* ControlSession = nullptr;
  SSL_SESSION* Offered = nullptr;
  // The control connection's SSL while it lives: its sessions are kept.
  SSL* ControlSsl = nullptr;

  SSL_SESSION* SessionToResume() {
    SSL_SESSION* next = nullptr;
    if (!Fresh.empty()) {
      next = Fresh.back();
      Fresh.pop_back();
    } else if (ControlSession != nullptr) {
      next = SSL_SESSION_dup(ControlSession);
    }
    if (next != nullptr) {
      if (Offered != nullptr) SSL_SESSION_free(Offered);
      Offered = next;
    }
    return Offered;
  }

 private:
  static int NewSession(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<OpenSslContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (ssl == self->ControlSsl) {
      if (SSL_SESSION* copy = SSL_SESSION_dup(session)) {
        if (self->ControlSession != nullptr) SSL_SESSION_free(self->ControlSession);
        self->ControlSession = copy;
      }
    }
    if (self->Fresh.size() == kKeptSessions) {
      SSL_SESSION_free(self->Fresh.front());
      self->Fresh.erase(self->Fresh.begin());
    }
    self->Fresh.push_back(session);
    return 1;  // the reference is ours
  }
};

OpenSslConnection::OpenSslConnection(OpenSslContext& context, TlsTransport& transport, bool resume)
    : Context(context) {
  State.Transport = &transport;
  if (Context.Ctx == nullptr) return;
  Ssl = SSL_new(Context.Ctx);
  if (Ssl == nullptr) return;
  BIO* bio = BIO_new(TransportMethod());
  BIO_set_data(bio, &State);
  SSL_set_bio(Ssl, bio, bio);
  const std::string& host = Context.Opts.Host;
  const std::string sni = SniName(host);
  if (!sni.empty()) SSL_set_tlsext_host_name(Ssl, sni.c_str());
  if (Context.Opts.Verify) {
    // OpenSSL checks the name too; CheckPeer checks it again by the rules
    // both back-ends share. A host that OpenSSL cannot take fails the
    // handshake: no check must be left out silently.
    X509_VERIFY_PARAM* param = SSL_get0_param(Ssl);
    std::string bare = HostWithoutBrackets(host);
    // The root's trailing dot is no part of a certificate's names.
    if (!bare.empty() && bare.back() == '.') bare.pop_back();
    std::string address;
    bool set = false;
    if (ParseAddress(host, address)) {
      set = X509_VERIFY_PARAM_set1_ip(param, reinterpret_cast<const unsigned char*>(address.data()),
                                      address.size()) == 1;
    } else if (IsAddressLiteral(host)) {
      set = false;
    } else {
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      set = X509_VERIFY_PARAM_set1_host(param, bare.c_str(), bare.size()) == 1;
    }
    if (!set) HostProblem = "cannot check the certificate against " + host;
    ERR_clear_error();
  }
  if (resume) {
    if (SSL_SESSION* session = Context.SessionToResume()) SSL_set_session(Ssl, session);
  } else {
    Context.ControlSsl = Ssl;
  }
}

// OpenSSL would mark the shared session not resumable when a connection
// ends without close_notify (a stopped or failed transfer); the server
// decides about its sessions, and every later data connection needs it.
OpenSslConnection::~OpenSslConnection() {
  if (Ssl != nullptr) SSL_set_shutdown(Ssl, SSL_SENT_SHUTDOWN);
  if (Context.ControlSsl == Ssl) Context.ControlSsl = nullptr;
  SSL_free(Ssl);
}

TlsFailure OpenSslConnection::Handshake() {
  if (!Context.SetupProblem.empty() || Ssl == nullptr) {
    DetailText = Context.SetupProblem;
    return TlsFailure::Setup;
  }
  if (!HostProblem.empty()) {
    DetailText = HostProblem;
    return TlsFailure::WrongName;
  }
  ERR_clear_error();
  const int rc = SSL_connect(Ssl);
  RethrowTransportError();
  if (rc != 1) {
    const int error = SSL_get_error(Ssl, rc);
    DetailText = error == SSL_ERROR_WANT_READ ? "time-out" : OpenSslErrors();
    if (DetailText.empty()) DetailText = State.Eof ? "closed by the server" : "refused";
    return TlsFailure::Handshake;
  }
  return CheckPeer();
}

// The pin is checked whenever one is set; verification off leaves out the
// chain and the name only.
TlsFailure OpenSslConnection::CheckPeer() {
  X509* certificate = SSL_get0_peer_certificate(Ssl);
  if (!Context.Pin.empty()) {
    const std::string key = certificate == nullptr ? std::string() : KeyPin(certificate);
    if (PinMatches(Context.Pin, key)) return TlsFailure::None;
    DetailText = certificate == nullptr ? "no certificate" : "key " + key;
    return TlsFailure::PinMismatch;
  }
  if (!Context.Opts.Verify) return TlsFailure::None;
  if (certificate == nullptr) {
    DetailText = "no certificate";
    return TlsFailure::Untrusted;
  }
  const long result = SSL_get_verify_result(Ssl);
  if (result != X509_V_OK) {
    DetailText = X509_verify_cert_error_string(result);
    return FromVerifyResult(result);
  }
  if (!HostMatches(Context.Opts.Host, NamesOf(certificate))) {
    DetailText = "not for " + Context.Opts.Host;
    return TlsFailure::WrongName;
  }
  return TlsFailure::None;
}

int OpenSslConnection::Read(char* buffer, int size, TlsFailure& failure) {
  ERR_clear_error();
  const int n = SSL_read(Ssl, buffer, size);
  RethrowTransportError();
  if (n > 0) return n;
  switch (SSL_get_error(Ssl, n)) {
    case SSL_ERROR_ZERO_RETURN: return 0;
    case SSL_ERROR_WANT_READ: return -1;
    default:
      DetailText = OpenSslErrors();
      if (DetailText.empty()) DetailText = "closed without close_notify";
      failure = TlsFailure::Io;
      return -2;
  }
}

bool OpenSslConnection::Write(const char* data, int length) {
  int done = 0;
  while (done < length) {
    ERR_clear_error();
    const int n = SSL_write(Ssl, data + done, length - done);
    RethrowTransportError();
    if (n <= 0) {
      DetailText = OpenSslErrors();
      return false;
    }
    done += n;
  }
  return true;
}

// Our close_notify, then the peer's is awaited (within the transport's
// wait): closing a socket with unread bytes (TLS 1.3 tickets on an upload's
// connection) resets it, and the server may lose the end of the data. A peer
// that still sends much (a stopped download) is not drained.
void OpenSslConnection::Close() {
  if (Closed || Ssl == nullptr) return;
  Closed = true;
  ERR_clear_error();
  if (SSL_shutdown(Ssl) == 0) {
    char sink[16 * 1024];
    std::size_t drained = 0;
    while (drained < 256 * 1024) {
      const int n = SSL_read(Ssl, sink, sizeof sink);
      if (n <= 0 || State.Error) break;
      drained += static_cast<std::size_t>(n);
    }
  }
  State.Error = nullptr;
  ERR_clear_error();
}

bool OpenSslConnection::CloseNotify() {
  if (Closed || Ssl == nullptr) return false;
  Closed = true;
  ERR_clear_error();
  const int rc = SSL_shutdown(Ssl);
  const bool sent = rc >= 0 && !State.Error;
  State.Error = nullptr;
  ERR_clear_error();
  return sent;
}

}  // namespace

std::shared_ptr<TlsContext> TlsContext::Make(const TlsOptions& options) {
  return std::make_shared<OpenSslContext>(options);
}

}  // namespace port
