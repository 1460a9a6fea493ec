#include "metadata/core/error.h"

#include <cstring>
#include <string>

namespace tw::errors {

SystemText os(int errnum) {
  char buf[256];
#ifdef _WIN32
  strerror_s(buf, sizeof buf, errnum);
  const char* text = buf;
#else
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
#endif
  return SystemText{std::string(text) + " (os error " + std::to_string(errnum) + ")", errnum};
}

std::string id3v2(std::string_view detail) {
  return "ID3v2: " + std::string(detail);
}

std::string textDecoding(std::string_view detail) {
  return "Text decoding: " + std::string(detail);
}

}  // namespace tw::errors
