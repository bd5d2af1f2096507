#pragma once
// Passwords kept in an INI file in protected form: AES-256-GCM under a random key of this
// installation, kept in a key file of its own (readable by its owner only) and created the first
// time a value is protected. The stored form is kProtectedPrefix followed by base64 of nonce,
// cipher text and tag; the section and key the value belongs to are bound into the tag, so a value
// copied to another key does not open. A value without the prefix is a plain value typed into the
// file by hand and is returned as it stands.
//
// Not thread-safe; one object per thread. The key is read once and wiped when the object dies.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

inline constexpr std::string_view kProtectedPrefix = "{AES256-GCM}";

// True when the stored text is in protected form (starts with kProtectedPrefix).
bool isProtectedValue(std::string_view stored);

// Key file belonging to an INI file: the same path with the extension ".key".
std::string keyFileFor(const std::string& iniPath);

class PasswordProtector {
 public:
  // A key file it creates gets the owner and group of the file ownerOf names (the INI), when that
  // exists and the process may give them, so a tool run as root leaves it to the INI's user.
  explicit PasswordProtector(std::string keyFilePath, std::string ownerOf = {});
  ~PasswordProtector();
  PasswordProtector(const PasswordProtector&) = delete;
  PasswordProtector& operator=(const PasswordProtector&) = delete;

  // The protected form of plain for the given section and key. Creates the key file (mode 0600)
  // when it does not exist yet. Throws IniError when the key file cannot be read or created or
  // holds no valid key.
  std::string protect(std::string_view plain, std::string_view section, std::string_view key);

  // The plain text of a stored value: a plain value as it stands; a protected one decrypted.
  // nullopt when a protected value cannot be opened (no key file, another installation's key,
  // damaged text, or a value written for another key). Never throws.
  std::optional<std::string> reveal(std::string_view stored, std::string_view section, std::string_view key);

 private:
  bool loadKey(bool create);
  std::string keyPath_;
  std::string ownerOf_;
  std::vector<unsigned char> key_;
};

}  // namespace ini
