/*
 * Makes P-256 keys and certificates in memory and runs the server side of TLS on a connected
 * socket. The built-in certificates are created on first use and kept for the life of the process,
 * while a TestIdentity owns just its context. A TlsRelay completes its handshake in the
 * constructor, on the caller's thread, and then starts a pump thread that copies between the TLS
 * connection and a local socket pair. From then on the SSL object belongs to the pump until it is
 * joined. The Windows branch has stubs that report TLS as unavailable.
 */
#include "support/TlsRelay.h"

#ifdef _WIN32

namespace ftptest {
const std::string& TestCertificate::Pem() {
  static const std::string none;
  return none;
}
const std::string& TestCertificate::Pin() { return Pem(); }
bool TestCertificate::Available() { return false; }
TestIdentity::TestIdentity(const CertificateSpec&) {}
TestIdentity::~TestIdentity() = default;
const std::string& TestAuthority::Pem() { return TestCertificate::Pem(); }
// Plain keeps its initial -1, so Ok() is false and Error() returns this text.
TlsRelay::TlsRelay(int tcp, int, const RelayOptions&) : Tcp(tcp) {
  Problem = "no TLS in this build";
}
TlsRelay::~TlsRelay() = default;
void TlsRelay::Run() {}
void TlsRelay::Reset() {}
}  // namespace ftptest

#else

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

namespace ftptest {
namespace {

struct Material {
  EVP_PKEY* Key = nullptr;
  X509* Certificate = nullptr;
  std::string Pem;
  std::string Pin;
  SSL_CTX* Ctx = nullptr;
};

// The context hands OpenSSL the certificates that some values are computed from: "hash" needs the
// subject's public key and "keyid:always" the issuer's key identifier, so both must be set before
// the call. X509_add_ext stores a copy, hence the free.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(certificate, ext, -1);
  X509_EXTENSION_free(ext);
}

void SetName(X509_NAME* name, const std::string& common_name) {
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
}

// The text belongs to the memory BIO, so it is copied into the string before the BIO is freed.
std::string PemOf(X509* x) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char* text = nullptr;
  const long length = BIO_get_mem_data(bio, &text);
  std::string pem(text, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

// With der null, i2d_X509_PUBKEY allocates the buffer itself, which is why it is freed here. Each
// digest byte gives two digits, high half first: 0xaf becomes "af", and 32 bytes become 64 digits.
std::string PinOf(X509* x) {
  unsigned char* der = nullptr;
  const int der_length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &der);
  unsigned char digest[32];
  unsigned digest_length = 0;
  EVP_Digest(der, static_cast<std::size_t>(der_length), digest, &digest_length, EVP_sha256(),
             nullptr);
  OPENSSL_free(der);
  static const char hex[] = "0123456789abcdef";
  std::string pin;
  for (unsigned i = 0; i < digest_length; ++i) {
    pin.push_back(hex[digest[i] >> 4]);
    pin.push_back(hex[digest[i] & 15]);
  }
  return pin;
}

// The context takes its own references to the certificate and key, so callers may free theirs.
// Relays that share a context also share its sessions, which lets a client resume on a later
// connection. The 9 is the length of "ftpbridge".
SSL_CTX* ServerContextFor(X509* x, EVP_PKEY* key) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, x);
  SSL_CTX_use_PrivateKey(ctx, key);
  SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char*>("ftpbridge"), 9);
  return ctx;
}

const Material& TheMaterial() {
  static const Material m = [] {
    Material made;
    made.Key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // X.509 counts versions from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Offsets are in seconds from now; starting an hour back tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 2 * 86400);
    X509_set_pubkey(x, made.Key);
    SetName(X509_get_subject_name(x), "ftpbridge scripted");
    X509_set_issuer_name(x, X509_get_subject_name(x));
    AddExtension(x, x, NID_subject_alt_name, "IP:127.0.0.1");
    AddExtension(x, x, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(x, x, NID_key_usage, "critical,digitalSignature,keyCertSign");
    // The signature covers the names, dates and extensions, so signing has to come after all of
    // them.
    X509_sign(x, made.Key, EVP_sha256());
    made.Certificate = x;
    made.Pem = PemOf(x);
    made.Pin = PinOf(x);
    made.Ctx = ServerContextFor(x, made.Key);
    return made;
  }();
  return m;
}

// The CA of the identities: a certificate that can only sign.
const Material& TheAuthority() {
  static const Material m = [] {
    Material made;
    made.Key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // The range is wider than the default one of a CertificateSpec (-1 to 2 days), so such an
    // identity never outlasts its CA.
    X509_gmtime_adj(X509_getm_notBefore(x), -10 * 86400);
    X509_gmtime_adj(X509_getm_notAfter(x), 30 * 86400);
    X509_set_pubkey(x, made.Key);
    SetName(X509_get_subject_name(x), "ftpbridge test CA");
    X509_set_issuer_name(x, X509_get_subject_name(x));
    AddExtension(x, x, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
    // AddExtension copies this identifier into each identity's authority key identifier.
    AddExtension(x, x, NID_subject_key_identifier, "hash");
    X509_sign(x, made.Key, EVP_sha256());
    made.Certificate = x;
    made.Pem = PemOf(x);
    return made;
  }();
  return m;
}

void SetTimeouts(int fd, int ms) {
  // 1500 ms becomes 1 s and 500000 us. The limit applies to each blocking call, not to a whole
  // handshake, and stays in force for the pump.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A send may take just part of the data, so the loop goes on from where it stopped. A time-out
// counts as failure.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Sleeps after each byte, so 20 bytes at 5 ms take at least 100 ms. Success is reported once the
// whole block is out.
int TrickleWrite(BIO* bio, const char* data, int length) {
  const auto* trickle = static_cast<const TricklePace*>(BIO_get_data(bio));
  for (int i = 0; i < length; ++i) {
    if (::send(trickle->Fd, data + i, 1, MSG_NOSIGNAL) != 1) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(trickle->Ms));
  }
  return length;
}

// OpenSSL flushes its write BIO during the handshake and would not get past a flush that returned
// 0.
long TrickleControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// OpenSSL writes to its socket without MSG_NOSIGNAL: a client gone away must
// not kill the test process. SIGPIPE goes to the writing thread, so blocking
// it on the scripted server's own threads is enough.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

const std::string& TestCertificate::Pem() { return TheMaterial().Pem; }
const std::string& TestCertificate::Pin() { return TheMaterial().Pin; }
bool TestCertificate::Available() { return true; }

const std::string& TestAuthority::Pem() { return TheAuthority().Pem; }

TestIdentity::TestIdentity(const CertificateSpec& spec) {
  // Starting at 100 keeps clear of the CA's own serial 1; the atomic keeps numbers distinct across
  // threads.
  static std::atomic<long> serial{100};
  const Material& ca = TheAuthority();
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  // Negative days lie in the past, so a ValidToDays of -1 gives a certificate that expired a day
  // ago.
  X509_gmtime_adj(X509_getm_notBefore(x), static_cast<long>(spec.ValidFromDays) * 86400);
  X509_gmtime_adj(X509_getm_notAfter(x), static_cast<long>(spec.ValidToDays) * 86400);
  X509_set_pubkey(x, key);
  SetName(X509_get_subject_name(x), spec.CommonName);
  X509_set_issuer_name(x, X509_get_subject_name(ca.Certificate));
  if (!spec.AltNames.empty()) {
    AddExtension(x, ca.Certificate, NID_subject_alt_name, spec.AltNames.c_str());
  }
  AddExtension(x, ca.Certificate, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(x, ca.Certificate, NID_key_usage, "critical,digitalSignature");
  if (!spec.ExtendedKeyUsage.empty()) {
    AddExtension(x, ca.Certificate, NID_ext_key_usage, spec.ExtendedKeyUsage.c_str());
  }
  AddExtension(x, ca.Certificate, NID_authority_key_identifier, "keyid:always");
  X509_sign(x, ca.Key, EVP_sha256());
  KeyPin = PinOf(x);
  Ctx = ServerContextFor(x, key);
  X509_free(x);
  EVP_PKEY_free(key);
}

TestIdentity::~TestIdentity() { SSL_CTX_free(static_cast<SSL_CTX*>(Ctx)); }

TlsRelay::TlsRelay(int tcp, int timeout_ms, const RelayOptions& options) : Tcp(tcp) {
  BlockSigpipe();
  // SSL_new takes a reference to the context, so the identity may be destroyed before the relay.
  SSL_CTX* ctx = options.Identity != nullptr
                     ? static_cast<SSL_CTX*>(options.Identity->ServerContext())
                     : TheMaterial().Ctx;
  SSL* ssl = SSL_new(ctx);
  Ssl = ssl;
  if (options.Tickets >= 0) SSL_set_num_tickets(ssl, static_cast<std::size_t>(options.Tickets));
  if (options.Tls12SessionIds) {
    SSL_set_max_proto_version(ssl, TLS1_2_VERSION);
    SSL_set_options(ssl, SSL_OP_NO_TICKET);
  }
  SetTimeouts(Tcp, timeout_ms);
  // The BIO made here does not own the descriptor; closing Tcp remains the relay's task.
  SSL_set_fd(ssl, Tcp);
  if (options.TrickleMs > 0) {
    // The handshake's records leave a byte at a time; the socket's own BIO
    // takes over once it is done.
    static BIO_METHOD* const trickle = [] {
      // Static because a BIO keeps a pointer to its method table.
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "trickle");
      BIO_meth_set_write(m, TrickleWrite);
      BIO_meth_set_ctrl(m, TrickleControl);
      BIO_meth_set_create(m, [](BIO* b) {
        // BIO_write refuses a BIO that is not marked as initialised.
        BIO_set_init(b, 1);
        return 1;
      });
      return m;
    }();
    Trickle.Fd = Tcp;
    Trickle.Ms = options.TrickleMs;
    BIO* bio = BIO_new(trickle);
    BIO_set_data(bio, &Trickle);
    // Replaces the write side alone, so reads still come from the socket. The SSL object now owns
    // bio, but Trickle stays a member of the relay.
    SSL_set0_wbio(ssl, bio);
  }
  // The error queue belongs to the thread, and an old entry would otherwise be reported as this
  // handshake's problem.
  ERR_clear_error();
  const int accepted = SSL_accept(ssl);
  if (options.TrickleMs > 0) SSL_set0_wbio(ssl, BIO_new_socket(Tcp, BIO_NOCLOSE));
  if (accepted != 1) {
    char text[256] = "handshake failed";
    // The queue can be empty, for instance after a time-out; the default text then stays.
    if (unsigned long e = ERR_get_error()) ERR_error_string_n(e, text, sizeof text);
    Problem = text;
    return;
  }
  WasResumed = SSL_session_reused(ssl) == 1;
  if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) Sni = name;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    Problem = "no socket pair";
    return;
  }
  Plain = pair[0];
  Inner = pair[1];
  // Started last, once the members that Run reads are set.
  Pump = std::thread([this] { Run(); });
}

// The pump is joined before Tcp is closed, because it may still be using it. A zero linger time
// turns the close into a reset, and -1 keeps the destructor from closing the number again.
void TlsRelay::Reset() {
  Stop = true;
  if (Pump.joinable()) Pump.join();
  linger l{1, 0};
  ::setsockopt(Tcp, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(Tcp);
  Tcp = -1;
}

// Stop ends the pump even if the caller still holds Plain open. SSL_free must wait for the join.
TlsRelay::~TlsRelay() {
  Stop = true;
  if (Pump.joinable()) Pump.join();
  SSL_free(static_cast<SSL*>(Ssl));
  if (Inner >= 0) ::close(Inner);
  if (Tcp >= 0) ::close(Tcp);
}

void TlsRelay::Run() {
  BlockSigpipe();
  SSL* ssl = static_cast<SSL*>(Ssl);
  char buffer[16 * 1024];
  bool client_open = true;
  while (!Stop) {
    // Bytes that OpenSSL has already decrypted no longer show up in poll, so they are asked for
    // separately, and poll then returns at once.
    const bool pending = SSL_pending(ssl) > 0;
    // poll skips a negative descriptor; a closed client would otherwise be ready every round and
    // make the loop spin. The 20 ms bound how long Stop goes unnoticed while idle.
    pollfd p[2] = {{client_open ? Tcp : -1, POLLIN, 0}, {Inner, POLLIN, 0}};
    if (::poll(p, 2, pending ? 0 : 20) < 0) break;
    if (client_open && (pending || (p[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
      // A read that runs into the receive time-out reports SSL_ERROR_WANT_READ, which leaves the
      // connection open.
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n > 0) {
        SendAll(Inner, buffer, static_cast<std::size_t>(n));
      } else if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ) {
        // The client closed (or broke) its side: answered with close_notify,
        // as servers do, and the scripted server reads the end of its input.
        if (SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN) SSL_shutdown(ssl);
        ::shutdown(Inner, SHUT_WR);
        client_open = false;
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(Inner, buffer, sizeof buffer, 0);
      if (n <= 0) {
        // The script closed the connection.
        SSL_shutdown(ssl);
        ::shutdown(Tcp, SHUT_WR);
        // Just the sending half is shut here; the destructor closes the descriptor after the join.
        break;
      }
      // On a blocking socket SSL_write by default returns after the whole buffer is written, so no
      // loop is needed.
      if (SSL_write(ssl, buffer, static_cast<int>(n)) <= 0) break;
    }
  }
}

}  // namespace ftptest

#endif  // _WIN32
