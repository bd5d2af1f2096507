/*
 * Turns INI passwords into a protected form and back with AES-256-GCM through OpenSSL. Both
 * protect and reveal first call loadKey, which reads the 32-byte key once from a hex key file into
 * key_ and keeps it until the destructor wipes it; only protect may create that file, through
 * createKeyFile. Protect lays out nonce, cipher text and tag, base64-encodes them and adds
 * kProtectedPrefix; reveal undoes each step. The lower-cased section and key are fed in as
 * authenticated data on both sides.
 */
#include "platform/ini/ProtectedValue.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/core/FileOwner.h"
#include "platform/core/Text.h"
#include "platform/ini/IniFile.h"

namespace ini {

namespace {

// Stored bytes are nonce (12), cipher text (as long as the plain text), then tag (16); the key is
// 32 bytes for AES-256.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Names are compared without letter case in the file, so the bound label is lower-cased.
std::string boundLabel(std::string_view section, std::string_view key) {
  // Names cannot hold LF, so the separator keeps each section and key pair distinct.
  return core::lowerAscii(section) + '\n' + core::lowerAscii(key);
}

std::string base64Encode(const unsigned char* data, size_t size) {
  // Four characters per three bytes, rounded up: 36 bytes take 48 characters.
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool base64Decode(std::string_view text, std::vector<unsigned char>& out) {
  // EVP_DecodeBlock works only on whole four-character groups, so empty text and any other length
  // are refused.
  if (text.empty() || text.size() % 4 != 0) return false;
  out.assign(text.size() / 4 * 3, 0);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t pad = text.back() == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
  // For example, 8 characters ending in "==" give n = 6 and pad 2, so 4 bytes remain.
  out.resize(static_cast<size_t>(n) - pad);
  return true;
}

std::string toHex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High nibble first, so 0xa5 becomes "a5".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool fromHex(std::string_view text, std::vector<unsigned char>& out) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // An odd count cannot form whole bytes; digits of either case are accepted.
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

// Reads the whole key file; false when it does not exist or cannot be read.
bool readFile(const std::string& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[256];
  text.clear();
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      OPENSSL_cleanse(buf, sizeof buf);
      // n == 0 is end of file (true); a read error gives false. The buffer held key text, so it is
      // wiped.
      return n == 0;
    }
    text.append(buf, static_cast<size_t>(n));
  }
}

// Writes a new key file without ever replacing one: the key is written to a private temporary
// file that is then linked to its name, so a second writer racing this one keeps the first key.
void createKeyFile(const std::string& path, const std::string& ownerOf) {
  std::vector<unsigned char> key(kKeySize);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    throw IniError("Não foi possível gerar a chave de proteção das senhas");
  std::string text = toHex(key) + "\n";
  OPENSSL_cleanse(key.data(), key.size());
  std::string tmp = path + ".XXXXXX";
  // mkstemp creates the file exclusively, replacing the X's with a unique name.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0)
    throw IniError("Não foi possível criar o arquivo de chave " + path + ": " + std::strerror(errno));
  // A process that may not change ownership gets EPERM; that is tolerated, so the key file is
  // still made, owned by the process.
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
            (ownerOf.empty() || core::giveOwnerOf(fd, ownerOf) || errno == EPERM) &&
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // Saved before close can overwrite errno.
  int saved = errno;
  ::close(fd);
  OPENSSL_cleanse(text.data(), text.size());
  // EEXIST means another writer linked its key first; that counts as success, and loadKey then
  // reads the winner's key.
  if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    ok = false;
    saved = errno;
  }
  ::unlink(tmp.c_str());
  if (!ok) throw IniError("Não foi possível criar o arquivo de chave " + path + ": " + std::strerror(saved));
}

}  // namespace

bool isProtectedValue(std::string_view stored) {
  // substr clamps, so a text shorter than the prefix compares unequal.
  return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix;
}

std::string keyFileFor(const std::string& iniPath) {
  // "conf.ini" gives "conf.key"; a path without an extension just gains ".key".
  return std::filesystem::path(iniPath).replace_extension(".key").string();
}

PasswordProtector::PasswordProtector(std::string keyFilePath, std::string ownerOf)
    : keyPath_(std::move(keyFilePath)), ownerOf_(std::move(ownerOf)) {}

PasswordProtector::~PasswordProtector() {
  if (!key_.empty()) OPENSSL_cleanse(key_.data(), key_.size());
}

bool PasswordProtector::loadKey(bool create) {
  // key_ is either empty or a full key, so a cached key skips the file.
  if (key_.size() == kKeySize) return true;
  std::string text;
  if (!readFile(keyPath_, text)) {
    // Relies on errno left by the failed open: only a missing file is created, and reveal never
    // creates one.
    if (!create || errno != ENOENT) return false;
    createKeyFile(keyPath_, ownerOf_);
    if (!readFile(keyPath_, text)) return false;
  }
  std::string_view hex = text;
  // createKeyFile writes 64 hex digits and "\n", so a trailing line end or blanks are allowed.
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' '))
    hex.remove_suffix(1);
  // Exactly 64 hex digits make a valid key; anything else leaves key_ empty.
  bool ok = fromHex(hex, key_) && key_.size() == kKeySize;
  OPENSSL_cleanse(text.data(), text.size());
  if (!ok) {
    if (!key_.empty()) OPENSSL_cleanse(key_.data(), key_.size());
    key_.clear();
  }
  return ok;
}

std::string PasswordProtector::protect(std::string_view plain, std::string_view section,
                                       std::string_view key) {
  if (!loadKey(true)) throw IniError("Arquivo de chave de proteção das senhas inválido: " + keyPath_);
  // An 8-byte password takes 12 + 8 + 16 = 36 bytes.
  std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
  // A fresh nonce per call makes two protections of the same password differ.
  if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1)
    throw IniError("Não foi possível proteger a senha");
  const std::string label = boundLabel(section, key);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  unsigned char* cipher = out.data() + kNonceSize;
  // The label goes in with a null output buffer before the plain text, as GCM requires
  // authenticated data first; for GCM, Final adds no bytes, so the tag lands right after the
  // cipher text.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), out.data()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(label.data()),
                              static_cast<int>(label.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                out.data() + kNonceSize + plain.size()) == 1;
  if (!ok) throw IniError("Não foi possível proteger a senha");
  return std::string(kProtectedPrefix) + base64Encode(out.data(), out.size());
}

std::optional<std::string> PasswordProtector::reveal(std::string_view stored, std::string_view section,
                                                     std::string_view key) {
  // Values without the prefix were typed by hand and pass through unchanged.
  if (!isProtectedValue(stored)) return std::string(stored);
  std::vector<unsigned char> raw;
  // Fewer than 28 bytes cannot hold both nonce and tag.
  if (!base64Decode(stored.substr(kProtectedPrefix.size()), raw) || raw.size() < kNonceSize + kTagSize)
    return std::nullopt;
  // Keeps an IniError out of reveal, which callers treat as never throwing.
  try {
    if (!loadKey(false)) return std::nullopt;
  } catch (const IniError&) {
    return std::nullopt;
  }
  const size_t cipherSize = raw.size() - kNonceSize - kTagSize;
  std::string plain(cipherSize, '\0');
  const std::string label = boundLabel(section, key);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  unsigned char* out = reinterpret_cast<unsigned char*>(plain.data());
  bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), raw.data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(label.data()),
                        static_cast<int>(label.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &len, raw.data() + kNonceSize, static_cast<int>(cipherSize)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          raw.data() + kNonceSize + cipherSize) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) == 1;
  // The tag check fails for another installation's key, altered text or a value copied from
  // another section or key; partial plain text is wiped.
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace ini
