// Reading workbooks that are encrypted but open without asking for a password: office
// applications encrypt a workbook with a password fixed by the file format whenever it is
// protected in certain ways without a password of the user's (a protected structure, "read-only
// recommended"), and every spreadsheet application opens such files silently. A workbook
// encrypted with any other password is still reported as password-protected.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kestrium::sheets {

// The password the file formats prescribe when the user gave none (in the formats' own
// documentation, not a secret of anyone's).
inline constexpr std::u16string_view kDefaultOfficePassword = u"VelvetSweatshop";

// Decrypts the records of an xls workbook stream that follow its FILEPASS record, when the
// workbook is encrypted with RC4 (the original scheme or the CryptoAPI one) under `password`.
class BiffDecryptor {
public:
    virtual ~BiffDecryptor() = default;
    // Decrypts `size` bytes in place that sit at `offset` in the workbook stream. Encryption runs
    // over the whole stream in blocks of 1024 bytes, so any stretch can be decrypted on its own.
    virtual void decrypt(uint64_t offset, uint8_t* data, size_t size) = 0;
};

// The decryptor for a FILEPASS record's data, or null when the scheme is not RC4 or the password
// is not the one the file was encrypted with.
std::unique_ptr<BiffDecryptor> biffDecryptor(std::span<const uint8_t> filePass,
                                             std::u16string_view password = kDefaultOfficePassword);

}  // namespace kestrium::sheets
