#pragma once
// Builders of MP4 atoms for the C++ tests.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "metadata/core/byte_writer.h"

namespace tw::test {

/// Concatenates byte strings.
template <class... Parts>
Bytes cat(const Parts&... parts) {
  Bytes out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

/// An atom with a 32-bit size.
inline Bytes atom(std::string_view name, const Bytes& body) {
  ByteWriter w;
  w.u32be(static_cast<std::uint32_t>(8 + body.size())).text(name).bytes(body);
  return w.take();
}

/// A data atom of the type holding `value`.
inline Bytes dataAtom(std::uint32_t type, const Bytes& value) {
  ByteWriter w;
  w.u32be(type).u32be(0).bytes(value);
  return atom("data", w.view());
}

/// A "mean" or "name" atom: version and flags, the text.
inline Bytes fullText(std::string_view name, std::string_view value) {
  return atom(name, cat(Bytes(4, 0), text(value)));
}

/// An item atom holding one UTF-8 data atom.
inline Bytes textItem(std::string_view name, std::string_view value) { return atom(name, dataAtom(1, text(value))); }

inline Bytes u32(std::uint32_t v) {
  ByteWriter w;
  w.u32be(v);
  return w.take();
}
inline Bytes u64(std::uint64_t v) {
  ByteWriter w;
  w.u64be(v);
  return w.take();
}

}  // namespace tw::test
