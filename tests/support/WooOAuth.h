#pragma once
// The WooCommerce store's side of a plain-HTTP request: the OAuth 1.0a one-legged signature
// checked as the store checks it, recomputed here from the request as the stub received it
// (OpenSSL's HMAC-SHA1 and Base64), so a client's signature is checked by code of its own.
// Header-only; link OpenSSL::Crypto.

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/HttpStub.h"

namespace testsupport {

using WooParams = std::vector<std::pair<std::string, std::string>>;

inline std::string wooDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// RFC 3986: everything but the unreserved characters as %XX in capitals.
inline std::string wooEncode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The query of a target as decoded name/value pairs, in their order.
inline WooParams wooQuery(const std::string& target) {
  WooParams params;
  const auto q = target.find('?');
  if (q == std::string::npos) return params;
  std::string rest = target.substr(q + 1);
  std::size_t start = 0;
  while (start <= rest.size()) {
    const auto end = std::min(rest.find('&', start), rest.size());
    const std::string item = rest.substr(start, end - start);
    const auto eq = item.find('=');
    if (!item.empty())
      params.emplace_back(wooDecode(item.substr(0, eq)),
                          eq == std::string::npos ? "" : wooDecode(item.substr(eq + 1)));
    start = end + 1;
  }
  return params;
}

inline std::string wooParam(const WooParams& params, const std::string& name) {
  for (const auto& [n, v] : params)
    if (n == name) return v;
  return "<none>";
}

// Empty when the request carries a valid signature by this key pair for the stub at base (its
// url()); otherwise what is wrong.
inline std::string wooOAuthError(const HttpStub::Recebido& r, const std::string& base, const std::string& key,
                                 const std::string& secret) {
  const WooParams params = wooQuery(r.target);
  if (wooParam(params, "consumer_key") != "<none>" || wooParam(params, "consumer_secret") != "<none>")
    return "key pair in the query of a plain-HTTP request";
  if (wooParam(params, "oauth_consumer_key") != key) return "oauth_consumer_key";
  if (wooParam(params, "oauth_signature_method") != "HMAC-SHA1") return "oauth_signature_method";
  if (wooParam(params, "oauth_version") != "1.0") return "oauth_version";
  const std::string nonce = wooParam(params, "oauth_nonce");
  if (nonce == "<none>" || nonce.empty()) return "oauth_nonce";
  const std::string stamp = wooParam(params, "oauth_timestamp");
  if (stamp.empty() || !std::all_of(stamp.begin(), stamp.end(), ::isdigit)) return "oauth_timestamp";

  std::vector<std::pair<std::string, std::string>> sorted;
  for (const auto& [n, v] : params)
    if (n != "oauth_signature") sorted.emplace_back(wooEncode(n), wooEncode(v));
  std::sort(sorted.begin(), sorted.end());
  std::string normalized;
  for (const auto& [n, v] : sorted) normalized += (normalized.empty() ? "" : "&") + n + "=" + v;
  const std::string path = r.target.substr(0, r.target.find('?'));
  const std::string text = r.method + "&" + wooEncode(base + path) + "&" + wooEncode(normalized);
  const std::string mackey = secret + "&";

  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t macLen = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, mackey.data(), mackey.size(),
                 reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, sizeof mac, &macLen))
    return "HMAC failed";
  unsigned char b64[2 * EVP_MAX_MD_SIZE];
  const int n = EVP_EncodeBlock(b64, mac, static_cast<int>(macLen));
  const std::string expected(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n));
  const std::string sent = wooParam(params, "oauth_signature");
  if (sent != expected) return "signature " + sent + " is not " + expected + " over " + text;
  return "";
}

// The target without the OAuth parameters: path, and the request's own parameters re-encoded.
inline std::string wooTarget(const HttpStub::Recebido& r) {
  std::string own;
  for (const auto& [n, v] : wooQuery(r.target))
    if (n.rfind("oauth_", 0) != 0) own += (own.empty() ? "?" : "&") + wooEncode(n) + "=" + wooEncode(v);
  return r.target.substr(0, r.target.find('?')) + own;
}

}  // namespace testsupport
