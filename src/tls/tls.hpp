// TLS client configuration and certificate pinning. Every TLS connection of
// the program (desk API through curl, softphone relay through asio::ssl) is
// checked by the same verifier: the standard chain-and-host check against the
// system roots first, then the pin rules on the leaf's SHA-256. The verifier
// is installed as OpenSSL's whole-chain callback
// (SSL_CTX_set_cert_verify_callback), so both transports share one code path
// and a TLS session can never skip it (renegotiation is switched off).
#pragma once
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "state/pin_store.hpp"

namespace dlx {

// The host under which the pin store keys a server URL: text after the first
// "://", cut before the first '/'; a bracketed IPv6 literal without its
// brackets; otherwise the part before the first ':' with ASCII letters
// lower-cased. Never fails.
std::string host_of(std::string_view url);

// The host as the verifier keys it for a connection made to `host` (a DNS
// name, an IPv4 address or an IPv6 address with or without brackets): names
// lower-cased, addresses in their usual text form.
std::string pin_host(std::string_view host);

// Whether a host listed in the pin store's `tofu_hosts` may be pinned on its
// first connection (into `first_use_pins`), and whether such pins are
// trusted. Only the softphone relay's connections allow it; the desk API's
// verifier never pins a certificate on its own and trusts confirmed pins only.
enum class FirstUse { Refuse, Pin };

class PinVerifier {
 public:
  PinVerifier(PinStorePtr pins, FirstUse first_use);

  // The whole-chain check for a connection made to `host`: `ctx` is the
  // handshake's store context (leaf + untrusted chain). Accepts (and leaves
  // X509_V_OK in `ctx`) or refuses with the refusal text
  // ("certificate for {} changed", "untrusted certificate for {}").
  std::expected<void, std::string> verify(X509_STORE_CTX* ctx, std::string_view host) const;

  // The pin rules alone, applied to a leaf that failed the standard check.
  std::expected<void, std::string> check_pins(std::string_view host, const std::string& fingerprint) const;

  const PinStorePtr& pins() const { return pins_; }
  FirstUse first_use() const { return first_use_; }

 private:
  PinStorePtr pins_;
  FirstUse first_use_;
};

// Lower-case hex SHA-256 of the certificate's DER.
std::string certificate_fingerprint(X509* cert);

// What one connection is verified against; the refusal text of a failed
// handshake is left in `refusal`. Shared between whoever reads the refusal
// and the SSL_CTX it was installed on, which keeps it for its own life: curl
// keeps a connection, and so its context, after the request that opened it.
struct TlsPeer {
  std::shared_ptr<const PinVerifier> verifier;
  std::string host;     // as pin_host gives it
  std::string refusal;  // set when the verifier refused
  std::string refused_fingerprint;  // the refused leaf's fingerprint (lower-case hex SHA-256)
};

class TlsClientConfig {
 public:
  explicit TlsClientConfig(std::shared_ptr<const PinVerifier> verifier);

  // Applies the program's TLS settings to a fresh SSL_CTX: TLS 1.2 minimum,
  // no renegotiation, ALPN "http/1.1", no client certificate, peer
  // verification through `peer`, which `ctx` holds until it is freed.
  // Usable on curl's context (from CURLOPT_SSL_CTX_FUNCTION) and on an
  // asio::ssl::context's native_handle().
  void install(SSL_CTX* ctx, std::shared_ptr<TlsPeer> peer) const;

  // A fresh peer for one connection made to `host`.
  std::shared_ptr<TlsPeer> peer_for(std::string_view host) const;
  const std::shared_ptr<const PinVerifier>& verifier() const { return verifier_; }

 private:
  std::shared_ptr<const PinVerifier> verifier_;
};

using TlsClientConfigPtr = std::shared_ptr<const TlsClientConfig>;

// The configuration every TLS connection of the program uses, over the shared
// pin store. The desk API passes FirstUse::Refuse; the softphone relay
// FirstUse::Pin.
TlsClientConfigPtr tls_client_config(PinStorePtr pins, FirstUse first_use = FirstUse::Refuse);

}  // namespace dlx
