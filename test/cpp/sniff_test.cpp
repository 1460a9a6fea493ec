/*
 * Checks how image bytes are named and how a picture's MIME type is chosen from them.
 * detectImageType walks an ordered list of signatures, many of them not images at all, and the
 * first that accepts gives the name. choosePictureMimeType builds on such a result: bytes of a
 * kind it knows win, then the given text, then JPEG. Both tests are tables, so a new rule usually
 * means a new row, and the rows on overlapping signatures pin the order of the list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sniff/image_type.h"
#include "src/util/picture_mime_type.h"

namespace tw {
namespace {

/// `size` zero bytes with each (offset, bytes) piece laid over them.
struct Piece {
  std::size_t at;
  Bytes bytes;
};
// Pieces are laid in order, so a later one overwrites an earlier one where they overlap. The size
// is a minimum: a piece that runs past it makes the result longer, which matters in rows that test
// an exact length.
Bytes lay(std::size_t size, std::vector<Piece> pieces) {
  Bytes out(size, 0);
  for (const auto& p : pieces) {
    if (out.size() < p.at + p.bytes.size()) out.resize(p.at + p.bytes.size(), 0);
    std::copy(p.bytes.begin(), p.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(p.at));
  }
  return out;
}
// A literal passed here ends at its first NUL, so content with zeros is better listed as bytes or
// built with lay.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The two TIFF byte orders: II or MM, then the number 42 as a 16-bit value in that order.
const Bytes kTiffLe{0x49, 0x49, 0x2A, 0x00};
const Bytes kTiffBe{0x4D, 0x4D, 0x00, 0x2A};

// An empty mime means that no signature accepts the bytes.
struct DetectCase {
  const char* name;
  Bytes bytes;
  std::optional<std::string_view> mime;
};

TEST(SniffImageType, FirstAcceptingEntryNamesTheBytes) {
  // The "needs" rows are one byte short of an accepted length: ELF fails with 52 bytes and passes
  // with 53. CA FE BA BE is shared by two formats, and the bytes after it decide: a last byte of
  // 0x34 gives Java, 0x02 gives Mach-O, and 00 2D 00 00 neither. TIFF is refused when byte 8 is C
  // or byte 9 is R; with both and a 2 at byte 10 the bytes are a Canon raw file, while a 3 there
  // leaves them unnamed.
  const std::vector<DetectCase> cases = {
      {"empty", {}, std::nullopt},
      {"wasm", lay(8, {{0, {0x00, 0x61, 0x73, 0x6D, 0x01}}}), "application/wasm"},
      {"wasm needs 8 bytes", {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00}, std::nullopt},
      {"elf needs 53 bytes", lay(52, {{0, {0x7F, 'E', 'L', 'F'}}}), std::nullopt},
      {"elf", lay(53, {{0, {0x7F, 'E', 'L', 'F'}}}), "application/x-executable"},
      {"dos executable", text("MZ"), "application/vnd.microsoft.portable-executable"},
      {"java class", lay(8, {{0, {0xCA, 0xFE, 0xBA, 0xBE, 0x00, 0x00, 0x00, 0x34}}}), "application/java"},
      {"fat mach-o", lay(8, {{0, {0xCA, 0xFE, 0xBA, 0xBE, 0x00, 0x00, 0x00, 0x02}}}), "application/x-mach-binary"},
      {"cafebabe with a low minor is neither", lay(8, {{0, {0xCA, 0xFE, 0xBA, 0xBE, 0x00, 0x2D, 0x00, 0x00}}}),
       std::nullopt},
      {"mach-o 64 le", {0xCF, 0xFA, 0xED, 0xFE}, "application/x-mach-binary"},
      {"mach-o be", {0xFE, 0xED, 0xFA, 0xCE}, "application/x-mach-binary"},
      {"llvm bitcode", text("BC"), "application/x-llvm"},
      {"dex", lay(37, {{0, text("dex\n")}, {36, {0x70}}}), "application/vnd.android.dex"},
      {"dex wrong byte 36", lay(37, {{0, text("dex\n")}, {36, {0x71}}}), std::nullopt},
      {"dey", lay(101, {{0, text("dey\n")}, {40, text("dex\n")}, {76, {0x70}}}), "application/vnd.android.dey"},
      {"dey needs 101 bytes", lay(100, {{0, text("dey\n")}, {40, text("dex\n")}, {76, {0x70}}}), std::nullopt},
      {"der certificate", {0x30, 0x82, 0x01}, "application/x-x509-ca-cert"},
      {"der needs 3 bytes", {0x30, 0x82}, std::nullopt},
      {"coff 00 02", {0x00, 0x02, 0x00}, "application/x-executable"},
      {"coff needs 3 bytes", {0x00, 0x02}, std::nullopt},
      {"coff i386", {0x4C, 0x01, 0x00}, "application/x-executable"},
      {"coff amd64", {0x64, 0x86, 0x00}, "application/x-executable"},
      {"pem", text("-----BEGIN C"), "application/x-x509-ca-cert"},
      {"pem needs 12 bytes", text("-----BEGIN "), std::nullopt},
      {"epub", lay(58, {{0, {0x50, 0x4B, 0x03, 0x04}}, {30, text("mimetypeapplication/epub+zip")}}),
       "application/epub+zip"},
      {"mobi", lay(68, {{60, text("BOOKMOBI")}}), "application/x-mobipocket-ebook"},
      {"jpeg", {0xFF, 0xD8, 0xFF}, "image/jpeg"},
      {"jpeg needs 3 bytes", {0xFF, 0xD8}, std::nullopt},
      {"jpeg 2000 needs 13 bytes", {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, std::nullopt},
      {"jpeg 2000", lay(13, {{0, {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0x00}}}), "image/jp2"},
      {"png", {0x89, 0x50, 0x4E, 0x47}, "image/png"},
      {"gif", text("GIF89a"), "image/gif"},
      {"webp", lay(12, {{0, text("RIFF")}, {8, text("WEBP")}}), "image/webp"},
      {"tiff le", lay(10, {{0, kTiffLe}}), "image/tiff"},
      {"tiff be", lay(10, {{0, kTiffBe}}), "image/tiff"},
      {"tiff needs 10 bytes", lay(9, {{0, kTiffLe}}), std::nullopt},
      {"canon raw", lay(11, {{0, kTiffLe}, {8, {'C', 'R', 0x02}}}), "image/x-canon-cr2"},
      {"tiff with byte 8 C", lay(10, {{0, kTiffLe}, {8, {0x43}}}), std::nullopt},
      {"tiff with byte 9 R", lay(10, {{0, kTiffLe}, {9, {0x52}}}), std::nullopt},
      {"bmp", text("BM"), "image/bmp"},
      {"one byte", {0x42}, std::nullopt},
      // Earlier entries win over later image tests.
      {"png with BOOKMOBI at 60", lay(68, {{0, {0x89, 0x50, 0x4E, 0x47}}, {60, text("BOOKMOBI")}}),
       "application/x-mobipocket-ebook"},
      {"bmp with WEBP at 8", lay(12, {{0, text("BM")}, {8, text("WEBP")}}), "image/webp"},
      {"tiff with WEBP at 8", lay(12, {{0, kTiffLe}, {8, text("WEBP")}}), "image/webp"},
      {"jpeg with WEBP at 8", lay(12, {{0, {0xFF, 0xD8, 0xFF}}, {8, text("WEBP")}}), "image/jpeg"},
      {"png with WEBP at 8", lay(12, {{0, {0x89, 0x50, 0x4E, 0x47}}, {8, text("WEBP")}}), "image/png"},
      {"big-endian canon raw", lay(12, {{0, kTiffBe}, {8, {'C', 'R', 0x02}}}), "image/x-canon-cr2"},
      {"tiff with both C and R is no tiff", lay(11, {{0, kTiffLe}, {8, {'C', 'R', 0x03}}}), std::nullopt},
  };
  // The name is printed on failure because all rows share this line. EXPECT lets the remaining
  // rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(detectImageType(c.bytes), c.mime) << c.name;
}

// For `given`, nullopt and the empty string differ: without a text the unknown bytes become JPEG,
// while an empty text is kept as Other with an empty string.
struct ChooseCase {
  const char* name;
  Bytes bytes;
  std::optional<std::string> given;
  PictureMimeType expected;
};

TEST(SniffPictureMimeType, BytesWinThenTheGivenTextThenJpeg) {
  using K = PictureMimeType::Kind;
  // A full PNG signature. One row lays it under BOOKMOBI at offset 60, which is detected first, so
  // even these bytes end as JPEG when no text is given.
  const Bytes png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0};
  // Detected as image/webp, but WebP has no kind of its own, so the bytes do not decide: with its
  // text the result is Other, without one it is JPEG.
  const Bytes webp = lay(16, {{0, text("RIFF")}, {8, text("WEBPVP8 ")}});
  // Bytes that settle no kind, so the rows using them show the handling of the text alone.
  const Bytes unknown = text("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  // Known texts match in any letter case, and image/jpg counts as JPEG. Whatever does not match is
  // kept exactly as given, including its case and a leading space. Bytes detected as something
  // without a kind, such as Canon raw or JPEG 2000, fall through to the text just like unknown
  // ones. A BMP with WEBP at offset 8 is therefore Bmp only when the text says so.
  const std::vector<ChooseCase> cases = {
      {"png bytes beat a jpeg text", png, "image/jpeg", {K::Png, {}}},
      {"jpeg bytes, no text", jpeg, std::nullopt, {K::Jpeg, {}}},
      {"unknown bytes, no text", unknown, std::nullopt, {K::Jpeg, {}}},
      {"gif bytes beat any text", text("GIF87a"), "text/plain", {K::Gif, {}}},
      {"bmp bytes", text("BM\x36\x00"), std::nullopt, {K::Bmp, {}}},
      {"tiff bytes", lay(10, {{0, kTiffBe}}), "image/png", {K::Tiff, {}}},
      {"webp with its text", webp, "image/webp", {K::Other, "image/webp"}},
      {"webp without text", webp, std::nullopt, {K::Jpeg, {}}},
      {"png text in other case", unknown, "IMAGE/Png", {K::Png, {}}},
      {"jpg text", unknown, "image/jpg", {K::Jpeg, {}}},
      {"jpeg text upper", unknown, "Image/JPEG", {K::Jpeg, {}}},
      {"tiff text", unknown, "image/TIFF", {K::Tiff, {}}},
      {"bmp text", unknown, "image/bmp", {K::Bmp, {}}},
      {"gif text", unknown, "IMAGE/GIF", {K::Gif, {}}},
      {"svg text kept as given", unknown, "Image/SVG+xml", {K::Other, "Image/SVG+xml"}},
      {"text with a space is no known type", unknown, " image/png", {K::Other, " image/png"}},
      {"empty text kept", unknown, "", {K::Other, ""}},
      {"empty data uses the text", {}, "image/gif", {K::Gif, {}}},
      {"empty data, no text", {}, std::nullopt, {K::Jpeg, {}}},
      {"canon raw goes to the text", lay(11, {{0, kTiffLe}, {8, {'C', 'R', 0x02}}}), std::nullopt, {K::Jpeg, {}}},
      {"tiff with byte 8 C goes to the text", lay(10, {{0, kTiffLe}, {8, {0x43}}}), "image/tiff", {K::Tiff, {}}},
      {"jpeg 2000 goes to the text",
       lay(13, {{0, {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}}}),
       "image/jp2",
       {K::Other, "image/jp2"}},
      {"png shadowed by BOOKMOBI", lay(68, {{0, png}, {60, text("BOOKMOBI")}}), std::nullopt, {K::Jpeg, {}}},
      {"bmp shadowed by WEBP", lay(12, {{0, text("BM")}, {8, text("WEBP")}}), "image/bmp", {K::Bmp, {}}},
      {"bmp shadowed by WEBP, no text", lay(12, {{0, text("BM")}, {8, text("WEBP")}}), std::nullopt, {K::Jpeg, {}}},
  };
  for (const auto& c : cases) {
    // The result is kept in a variable so that a mismatch can print its text along with the row's
    // name.
    PictureMimeType got = choosePictureMimeType(c.bytes, c.given);
    EXPECT_EQ(got, c.expected) << c.name << ": got " << got.text();
  }
}

}  // namespace
}  // namespace tw
