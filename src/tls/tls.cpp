// The verifier runs its own X509_verify_cert against a root store loaded once
// from OpenSSL's default locations (the system roots; SSL_CERT_FILE and
// SSL_CERT_DIR move them), so the result does not depend on what the
// transport loaded into its own context.
#include "tls/tls.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "util/codec.hpp"
#include "util/result.hpp"

namespace dlx {

namespace {

// Changes only A to Z, whatever the locale; bytes of any other kind pass through as they are.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The system roots, loaded on first use and shared by every verifier.
X509_STORE* system_roots() {
  // The static initialiser runs once even when several threads arrive together. The store is never
  // freed, so verifiers can use it until the process ends.
  static X509_STORE* store = [] {
    X509_STORE* s = X509_STORE_new();
    if (!s || X509_STORE_set_default_paths(s) != 1) fatal("webpki verifier");
    ERR_clear_error();  // a missing default file or folder is not an error here
    return s;
  }();
  return store;
}

// Checks the handshake's certificate again in a context of its own, so the handshake's context
// keeps its state and the caller decides which error code goes there. False covers a missing
// certificate and failed allocations as well as a refused chain.
bool standard_check(X509_STORE_CTX* handshake, const std::string& host) {
  X509* leaf = X509_STORE_CTX_get0_cert(handshake);
  if (!leaf) return false;
  // The peer's other certificates only help to build the chain; trust must end in the system
  // roots.
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(handshake);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  if (!ctx) return false;
  bool ok = false;
  if (X509_STORE_CTX_init(ctx, system_roots(), leaf, chain) == 1) {
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    unsigned char addr[16];
    // Only the parse result counts here; the bytes in addr are not used. An IP literal has to
    // match an IP entry of the certificate, a name its host entries.
    bool is_ip = inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
    int set = is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                    : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    // OpenSSL takes an empty host as "no name check", so an empty one must fail here or any
    // trusted certificate would pass.
    if (set == 1 && !host.empty()) ok = X509_verify_cert(ctx) == 1;
  }
  X509_STORE_CTX_free(ctx);
  // Errors left in the thread's queue could make a later SSL_get_error misread an unrelated
  // operation.
  ERR_clear_error();
  return ok;
}

// The SSL_CTX's own reference to the peer its callback is given, released
// by OpenSSL when the context is freed.
void release_peer(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<std::shared_ptr<TlsPeer>*>(ptr);
}

// The index is registered once per process, together with release_peer, and is the same for every
// SSL_CTX.
int peer_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, release_peer);
  if (index < 0) fatal("tls peer index");
  return index;
}

// Replaces OpenSSL's whole chain check: 1 goes on with the handshake, 0 ends it. The reason for a
// refusal stays in the peer, where the holder of the shared pointer can read it.
int cert_verify_callback(X509_STORE_CTX* ctx, void* arg) {
  auto* peer = static_cast<TlsPeer*>(arg);
  if (!peer || !peer->verifier) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  auto verdict = peer->verifier->verify(ctx, peer->host);
  if (verdict) return 1;
  peer->refusal = verdict.error();
  if (X509* leaf = X509_STORE_CTX_get0_cert(ctx)) peer->refused_fingerprint = certificate_fingerprint(leaf);
  return 0;
}

}  // namespace

std::string host_of(std::string_view url) {
  std::string_view rest = url;
  if (auto at = rest.find("://"); at != std::string_view::npos) rest = rest.substr(at + 3);
  rest = rest.substr(0, rest.find('/'));
  if (!rest.empty() && rest.front() == '[') {
    while (!rest.empty() && rest.front() == '[') rest.remove_prefix(1);
    // An IPv6 literal contains colons itself, so it ends at the bracket, not at the first colon.
    return std::string(rest.substr(0, rest.find(']')));
  }
  return lower_ascii(rest.substr(0, rest.find(':')));
}

// Gives one spelling per host, so that pin lookups match: "[2001:DB8:0:0::1]" becomes
// "2001:db8::1".
std::string pin_host(std::string_view host) {
  std::string h(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  unsigned char addr[16];
  char text[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET6, h.c_str(), addr) == 1 && inet_ntop(AF_INET6, addr, text, sizeof text)) return text;
  if (inet_pton(AF_INET, h.c_str(), addr) == 1 && inet_ntop(AF_INET, addr, text, sizeof text)) return text;
  return lower_ascii(h);
}

std::string certificate_fingerprint(X509* cert) {
  unsigned char* der = nullptr;
  // With a null pointer passed in, i2d_X509 allocates the buffer, which has to be released with
  // OPENSSL_free.
  int len = i2d_X509(cert, &der);
  if (len <= 0) return {};
  std::string fp = sha256_hex(std::span<const std::uint8_t>(der, static_cast<std::size_t>(len)));
  OPENSSL_free(der);
  return fp;
}

PinVerifier::PinVerifier(PinStorePtr pins, FirstUse first_use) : pins_(std::move(pins)), first_use_(first_use) {}

// Pins are consulted only when the standard check fails.
std::expected<void, std::string> PinVerifier::verify(X509_STORE_CTX* ctx, std::string_view host) const {
  std::string key = pin_host(host);
  if (standard_check(ctx, key)) {
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return {};
  }
  X509* leaf = X509_STORE_CTX_get0_cert(ctx);
  std::string fingerprint = leaf ? certificate_fingerprint(leaf) : std::string();
  auto verdict = leaf ? check_pins(key, fingerprint) : std::unexpected(std::string("untrusted certificate for ") + key);
  X509_STORE_CTX_set_error(ctx, verdict ? X509_V_OK : X509_V_ERR_APPLICATION_VERIFICATION);
  return verdict;
}

// The host must already be in pin_host form. The lock covers lookup and recording, so of two
// simultaneous first connections the second is compared with the pin the first one set.
std::expected<void, std::string> PinVerifier::check_pins(std::string_view host, const std::string& fingerprint) const {
  std::string key(host);
  std::lock_guard lock(pins_->mutex);
  if (auto it = pins_->pins.find(key); it != pins_->pins.end()) {
    if (it->second == fingerprint) {
      // An accepted certificate must not leave a refusal on record, or a later
      // outage of this host would be taken for a certificate question.
      pins_->seen.erase(key);
      return {};
    }
    pins_->seen[key] = fingerprint;
    return std::unexpected("certificate for " + key + " changed");
  }
  if (first_use_ == FirstUse::Pin) {
    // Looked up before tofu_hosts: a host pinned on first use must not be pinned again with a
    // different certificate.
    if (auto it = pins_->first_use_pins.find(key); it != pins_->first_use_pins.end()) {
      if (it->second == fingerprint) {
        pins_->seen.erase(key);
        return {};
      }
      pins_->seen[key] = fingerprint;
      return std::unexpected("certificate for " + key + " changed");
    }
  }
  if (first_use_ == FirstUse::Pin &&
      std::find(pins_->tofu_hosts.begin(), pins_->tofu_hosts.end(), key) != pins_->tofu_hosts.end()) {
    pins_->first_use_pins[key] = fingerprint;
    pins_->dirty = true;
    pins_->seen.erase(key);
    return {};
  }
  pins_->seen[key] = fingerprint;
  return std::unexpected("untrusted certificate for " + key);
}

TlsClientConfig::TlsClientConfig(std::shared_ptr<const PinVerifier> verifier) : verifier_(std::move(verifier)) {}

void TlsClientConfig::install(SSL_CTX* ctx, std::shared_ptr<TlsPeer> peer) const {
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) fatal("tls versions");
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  // The handshake signatures we accept, strongest first; no SHA-1.
  if (SSL_CTX_set1_sigalgs_list(ctx,
                                "ecdsa_secp384r1_sha384:ecdsa_secp256r1_sha256:ed25519:rsa_pss_rsae_sha512:"
                                "rsa_pss_rsae_sha384:rsa_pss_rsae_sha256:rsa_pkcs1_sha512:rsa_pkcs1_sha384:"
                                "rsa_pkcs1_sha256") != 1)
    fatal("tls signature schemes");
  // ALPN entries carry a length prefix: 8 is the length of "http/1.1".
  static constexpr unsigned char alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  SSL_CTX_set_alpn_protos(ctx, alpn, sizeof alpn);
  // Without SSL_VERIFY_PEER a client would carry on after the callback's refusal.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // Taken before the move below empties peer.
  TlsPeer* raw = peer.get();
  const int index = peer_index();
  // Setting ex data does not free the old value, so a repeated install releases the earlier
  // reference here; on the first one this deletes null.
  delete static_cast<std::shared_ptr<TlsPeer>*>(SSL_CTX_get_ex_data(ctx, index));
  if (SSL_CTX_set_ex_data(ctx, index, new std::shared_ptr<TlsPeer>(std::move(peer))) != 1) fatal("tls peer");
  // The callback gets a bare pointer; the reference stored above keeps the peer alive as long as
  // the context.
  SSL_CTX_set_cert_verify_callback(ctx, cert_verify_callback, raw);
}

std::shared_ptr<TlsPeer> TlsClientConfig::peer_for(std::string_view host) const {
  return std::make_shared<TlsPeer>(TlsPeer{verifier_, pin_host(host), {}, {}});
}

TlsClientConfigPtr tls_client_config(PinStorePtr pins, FirstUse first_use) {
  // Loads the roots now, so a failure shows at set-up and not during the first handshake.
  system_roots();
  return std::make_shared<const TlsClientConfig>(std::make_shared<const PinVerifier>(std::move(pins), first_use));
}

}  // namespace dlx
