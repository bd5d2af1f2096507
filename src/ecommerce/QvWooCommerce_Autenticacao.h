#pragma once
// How a WooCommerce request carries the API key pair. The store reads the pair from the query
// string only when the request arrives over HTTPS; over plain HTTP it takes nothing but a
// one-legged OAuth 1.0a signature (HMAC-SHA1 keyed by the consumer secret and "&", no token),
// whose parameters also travel in the query string. Pure functions except the nonce; any thread.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using TQvWoo_Parametros = std::vector<std::pair<std::string, std::string>>;

// Whether requests to this address are signed: any address but an "https://" one (compared without
// regard to case), which keeps the key pair in the query string. An address without a scheme is
// reached over plain HTTP, so it is signed too.
bool Woo_Usa_OAuth1(const std::string& Url);

// The query string of a Metodo request to Url, every name and value percent-encoded (RFC 3986), to
// follow the address after "?", or after "&" when the address has a query of its own (a store
// without pretty permalinks: "http://host/?rest_route=/wc/v3/products"):
// - HTTPS: "consumer_key", "consumer_secret", then Proprios in their order;
// - HTTP: Proprios, then "oauth_consumer_key", "oauth_nonce" (Nonce), "oauth_signature_method"
//   ("HMAC-SHA1"), "oauth_timestamp" (Timestamp: seconds since 1970-01-01 UTC), "oauth_version"
//   ("1.0") and "oauth_signature", computed over the method, the address (scheme and host in
//   lower case, no default port, no query) and every one of those parameters and of the
//   address's own query, sorted.
std::string Woo_Consulta_Autenticada(const std::string& Metodo, const std::string& Url,
                                     const std::string& Chave, const std::string& Segredo,
                                     const TQvWoo_Parametros& Proprios, std::int64_t Timestamp,
                                     const std::string& Nonce);

// A fresh nonce: 32 hexadecimal digits from the system's random source.
std::string Woo_Nonce();
