#include "sniff/image_type.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

namespace tw {

namespace {

/// One signature: the MIME text it names and the test over the leading bytes.
struct Signature {
  std::string_view mime;
  bool (*accepts)(ByteSpan bytes);
};

/// Whether `bytes` holds `magic` at `at`; a buffer too short fails the test.
bool hasAt(ByteSpan bytes, std::size_t at, std::initializer_list<std::uint8_t> magic) {
  if (at > bytes.size() || magic.size() > bytes.size() - at) return false;
  return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

bool hasTextAt(ByteSpan bytes, std::size_t at, std::string_view text) {
  if (at > bytes.size() || text.size() > bytes.size() - at) return false;
  return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

std::uint32_t be32(ByteSpan b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::uint16_t be16(ByteSpan b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

bool isWasm(ByteSpan b) { return b.size() >= 8 && hasAt(b, 0, {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00}); }

bool isElf(ByteSpan b) { return b.size() >= 53 && hasAt(b, 0, {0x7F, 0x45, 0x4C, 0x46}); }

bool isDosExecutable(ByteSpan b) { return b.size() >= 2 && hasAt(b, 0, {0x4D, 0x5A}); }

// CA FE BA BE opens both Java class files and Mach-O fat binaries; the
// class file's version numbers (45 and up) tell them apart.
bool isJavaClass(ByteSpan b) {
  return b.size() >= 8 && hasAt(b, 0, {0xCA, 0xFE, 0xBA, 0xBE}) && be32(b, 4) >= 45 && be16(b, 6) >= 45;
}

bool isLlvmBitcode(ByteSpan b) { return b.size() >= 2 && hasAt(b, 0, {0x42, 0x43}); }

bool isMachBinary(ByteSpan b) {
  if (b.size() < 4) return false;
  if (hasAt(b, 0, {0xFE, 0xED, 0xFA}) && (b[3] == 0xCE || b[3] == 0xCF)) return true;
  if ((b[0] == 0xCE || b[0] == 0xCF) && hasAt(b, 1, {0xFA, 0xED, 0xFE})) return true;
  return b.size() >= 8 && hasAt(b, 0, {0xCA, 0xFE, 0xBA, 0xBE}) && be32(b, 4) < 45;
}

bool isDex(ByteSpan b) { return b.size() >= 37 && hasTextAt(b, 0, "dex\n") && b[36] == 0x70; }

bool isDey(ByteSpan b) {
  return b.size() >= 101 && hasTextAt(b, 0, "dey\n") && hasTextAt(b, 40, "dex\n") && b[76] == 0x70;
}

bool isDerCertificate(ByteSpan b) { return b.size() >= 3 && hasAt(b, 0, {0x30, 0x82}); }

bool isCoffObject(ByteSpan b) {
  return b.size() >= 3 && (hasAt(b, 0, {0x00, 0x02}) || hasAt(b, 0, {0x4C, 0x01}) || hasAt(b, 0, {0x64, 0x86}));
}

bool isPemCertificate(ByteSpan b) { return b.size() >= 12 && hasTextAt(b, 0, "-----BEGIN "); }

bool isEpub(ByteSpan b) {
  return b.size() >= 58 && hasAt(b, 0, {0x50, 0x4B, 0x03, 0x04}) && hasTextAt(b, 30, "mimetypeapplication/epub+zip");
}

bool isMobi(ByteSpan b) { return b.size() >= 68 && hasTextAt(b, 60, "BOOKMOBI"); }

bool isJpeg(ByteSpan b) { return b.size() >= 3 && hasAt(b, 0, {0xFF, 0xD8, 0xFF}); }

bool isJpeg2000(ByteSpan b) {
  return b.size() >= 13 && hasAt(b, 0, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00});
}

bool isPng(ByteSpan b) { return b.size() >= 4 && hasAt(b, 0, {0x89, 0x50, 0x4E, 0x47}); }

bool isGif(ByteSpan b) { return b.size() >= 3 && hasAt(b, 0, {0x47, 0x49, 0x46}); }

bool isWebp(ByteSpan b) { return b.size() >= 12 && hasTextAt(b, 8, "WEBP"); }

bool hasTiffByteOrderMark(ByteSpan b) {
  return hasAt(b, 0, {0x49, 0x49, 0x2A, 0x00}) || hasAt(b, 0, {0x4D, 0x4D, 0x00, 0x2A});
}

// Canon raw files are TIFF containers marked "CR" 02 after the header.
bool isCanonRaw(ByteSpan b) {
  return b.size() >= 11 && hasTiffByteOrderMark(b) && hasTextAt(b, 8, "CR") && b[10] == 0x02;
}

bool isTiff(ByteSpan b) {
  return b.size() >= 10 && hasTiffByteOrderMark(b) && b[8] != 0x43 && b[9] != 0x52 && !isCanonRaw(b);
}

bool isBmp(ByteSpan b) { return b.size() >= 2 && hasAt(b, 0, {0x42, 0x4D}); }

// The order decides: the first entry that accepts the bytes names them, so a
// PNG whose bytes 60 to 67 happen to read "BOOKMOBI" is an e-book here. Every
// entry after BMP in a full sniffer table leads to the same outcome as no
// match for picture MIME types, so the table stops there.
constexpr std::array<Signature, 22> kSignatures{{
    {"application/wasm", isWasm},
    {"application/x-executable", isElf},
    {"application/vnd.microsoft.portable-executable", isDosExecutable},
    {"application/vnd.microsoft.portable-executable", isDosExecutable},
    {"application/java", isJavaClass},
    {"application/x-llvm", isLlvmBitcode},
    {"application/x-mach-binary", isMachBinary},
    {"application/vnd.android.dex", isDex},
    {"application/vnd.android.dey", isDey},
    {"application/x-x509-ca-cert", isDerCertificate},
    {"application/x-executable", isCoffObject},
    {"application/x-x509-ca-cert", isPemCertificate},
    {"application/epub+zip", isEpub},
    {"application/x-mobipocket-ebook", isMobi},
    {"image/jpeg", isJpeg},
    {"image/jp2", isJpeg2000},
    {"image/png", isPng},
    {"image/gif", isGif},
    {"image/webp", isWebp},
    {"image/x-canon-cr2", isCanonRaw},
    {"image/tiff", isTiff},
    {"image/bmp", isBmp},
}};

}  // namespace

std::optional<std::string_view> detectImageType(ByteSpan bytes) {
  for (const Signature& s : kSignatures)
    if (s.accepts(bytes)) return s.mime;
  return std::nullopt;
}

}  // namespace tw
