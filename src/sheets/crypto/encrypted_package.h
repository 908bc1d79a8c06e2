// Encrypted OOXML workbooks: an encrypted .xlsx is not a zip but an OLE compound file holding the
// streams EncryptionInfo (how the package was encrypted) and EncryptedPackage (the zip,
// encrypted). Office applications encrypt with a password fixed by the file format when a workbook
// is protected without a password of the user's, and such files open without asking; this
// decrypts them. Files encrypted with any other password stay refused as password-protected.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "office_crypto.h"

namespace kestrium::sheets {

class OleContainer;

// The most a decrypted package may hold, as for any part of a zip package.
inline constexpr uint64_t kMaxEncryptedPackageBytes = uint64_t{4} << 30;

// True when the container holds an encrypted package (a stream named EncryptionInfo or
// EncryptedPackage): the one test of it, whichever reader meets the file.
bool holdsEncryptedPackage(const OleContainer& ole);
// The same for the file at `path`, opened for the purpose. False for anything but such a
// container, unreadable files included.
bool holdsEncryptedPackage(const std::filesystem::path& path);

// The decrypted package (the workbook's zip bytes) of the container, when it is encrypted under
// `password` with Standard encryption (AES-128, -192 or -256 with SHA-1) or agile encryption (AES
// in CBC mode with SHA-1, -256, -384 or -512). Null when the password does not open it, or the
// package is encrypted in a way not read here (RC4 CryptoAPI, extensible, agile with another
// cipher or hash, or by certificate only). Throws ReadError naming the container's file:
// Cause::Damaged when the container, the encryption fields or the package are inconsistent,
// Cause::TooLarge when the package would pass kMaxEncryptedPackageBytes.
std::shared_ptr<const std::string> decryptPackage(
    const OleContainer& ole, std::u16string_view password = kDefaultOfficePassword);

}  // namespace kestrium::sheets
