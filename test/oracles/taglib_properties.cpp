// A test oracle on TagLib's public API: reads a file's property map, or
// stores one with File::setProperties and saves.
//
//   taglib_properties read FILE    prints {"KEY": ["value", ...], ...}
//   taglib_properties write FILE   takes lines "KEY<TAB>VALUE" on stdin (one
//                                  line per value; \n, \t and \\ escaped),
//                                  sets them all at once, saves, and prints
//                                  the map of what TagLib could not store
//
// MPEG files are saved with an ID3v2.4 tag alone, as tagweave writes them.
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

void printJsonString(const std::string& text) {
  std::cout << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') std::cout << '\\' << c;
    else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      std::cout << buffer;
    } else std::cout << c;
  }
  std::cout << '"';
}

void printMap(const TagLib::PropertyMap& map) {
  std::cout << '{';
  bool first = true;
  for (const auto& [key, values] : map) {
    if (!first) std::cout << ',';
    first = false;
    printJsonString(key.to8Bit(true));
    std::cout << ":[";
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (it != values.begin()) std::cout << ',';
      printJsonString(it->to8Bit(true));
    }
    std::cout << ']';
  }
  std::cout << "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: taglib_properties read|write FILE\n";
    return 2;
  }
  const std::string mode = argv[1];
  TagLib::FileRef ref(argv[2], false);
  if (ref.isNull()) {
    std::cerr << "TagLib cannot open " << argv[2] << "\n";
    return 1;
  }
  if (mode == "read") {
    printMap(ref.file()->properties());
    return 0;
  }
  TagLib::PropertyMap map;
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const TagLib::String key(unescape(line.substr(0, tab)), TagLib::String::UTF8);
    map[key].append(TagLib::String(unescape(line.substr(tab + 1)), TagLib::String::UTF8));
  }
  const TagLib::PropertyMap refused = ref.file()->setProperties(map);
  bool saved;
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file()))
    saved = mpeg->save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
  else
    saved = ref.file()->save();
  if (!saved) {
    std::cerr << "TagLib could not save " << argv[2] << "\n";
    return 1;
  }
  printMap(refused);
  return 0;
}
