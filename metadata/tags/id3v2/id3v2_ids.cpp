#include "metadata/tags/id3v2/id3v2_ids.h"

#include <algorithm>
#include <array>
#include <utility>

#include "metadata/core/byte_writer.h"

namespace tw {

namespace {

using IdPair = std::pair<std::string_view, std::string_view>;

// ID3v2.2 frames and their ID3v2.4 successors. Frames whose body layout
// changed between the versions (EQU, RVA, LNK) or that have no successor
// (CRM, TDA, TIM, TSI) are missing, so they are dropped.
constexpr std::array kV22{
    IdPair{"BUF", "RBUF"}, IdPair{"CNT", "PCNT"}, IdPair{"COM", "COMM"}, IdPair{"CRA", "AENC"},
    IdPair{"ETC", "ETCO"}, IdPair{"GEO", "GEOB"}, IdPair{"IPL", "TIPL"}, IdPair{"MCI", "MCDI"},
    IdPair{"MLL", "MLLT"}, IdPair{"PIC", "APIC"}, IdPair{"POP", "POPM"}, IdPair{"REV", "RVRB"},
    IdPair{"SLT", "SYLT"}, IdPair{"STC", "SYTC"}, IdPair{"TAL", "TALB"}, IdPair{"TBP", "TBPM"},
    IdPair{"TCM", "TCOM"}, IdPair{"TCO", "TCON"}, IdPair{"TCP", "TCMP"}, IdPair{"TCR", "TCOP"},
    IdPair{"TDY", "TDLY"}, IdPair{"TEN", "TENC"}, IdPair{"TFT", "TFLT"}, IdPair{"TKE", "TKEY"},
    IdPair{"TLA", "TLAN"}, IdPair{"TLE", "TLEN"}, IdPair{"TMT", "TMED"}, IdPair{"TOA", "TOPE"},
    IdPair{"TOF", "TOFN"}, IdPair{"TOL", "TOLY"}, IdPair{"TOR", "TDOR"}, IdPair{"TOT", "TOAL"},
    IdPair{"TP1", "TPE1"}, IdPair{"TP2", "TPE2"}, IdPair{"TP3", "TPE3"}, IdPair{"TP4", "TPE4"},
    IdPair{"TPA", "TPOS"}, IdPair{"TPB", "TPUB"}, IdPair{"TRC", "TSRC"}, IdPair{"TRD", "TDRC"},
    IdPair{"TRK", "TRCK"}, IdPair{"TS2", "TSO2"}, IdPair{"TSA", "TSOA"}, IdPair{"TSC", "TSOC"},
    IdPair{"TSP", "TSOP"}, IdPair{"TSS", "TSSE"}, IdPair{"TST", "TSOT"}, IdPair{"TT1", "TIT1"},
    IdPair{"TT2", "TIT2"}, IdPair{"TT3", "TIT3"}, IdPair{"TXT", "TEXT"}, IdPair{"TXX", "TXXX"},
    IdPair{"TYE", "TDRC"}, IdPair{"UFI", "UFID"}, IdPair{"ULT", "USLT"}, IdPair{"WAF", "WOAF"},
    IdPair{"WAR", "WOAR"}, IdPair{"WAS", "WOAS"}, IdPair{"WCM", "WCOM"}, IdPair{"WCP", "WCOP"},
    IdPair{"WPB", "WPUB"}, IdPair{"WXX", "WXXX"},
};

// ID3v2.3 frames that ID3v2.4 renamed. The year keeps its text as the
// recording time; the sort-order frames some writers put into 2.3 tags under
// an "X" prefix become the 2.4 frames.
constexpr std::array kV23Renamed{
    IdPair{"TYER", "TDRC"}, IdPair{"TORY", "TDOR"}, IdPair{"IPLS", "TIPL"},
    IdPair{"XSOA", "TSOA"}, IdPair{"XSOP", "TSOP"}, IdPair{"XSOT", "TSOT"},
};

// ID3v2.3 frames ID3v2.4 dropped, or whose body layout it changed: date and
// time parts (the year alone is carried over), size, and the volume and
// equalisation frames that 2.4 replaced by RVA2 and EQU2.
constexpr std::array<std::string_view, 6> kV23Dropped{"TDAT", "TIME", "TRDA", "TSIZ", "RVAD", "EQUA"};

template <std::size_t N>
std::optional<std::string> lookup(const std::array<IdPair, N>& table, std::string_view id) {
  auto it = std::find_if(table.begin(), table.end(), [&](const IdPair& p) { return p.first == id; });
  if (it == table.end()) return std::nullopt;
  return std::string(it->second);
}

}  // namespace

bool isValidFrameId(std::string_view id, std::size_t length) {
  return id.size() == length &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::optional<std::string> frameIdFromV22(std::string_view id) { return lookup(kV22, id); }

std::optional<std::string> frameIdFromV23(std::string_view id) {
  if (auto renamed = lookup(kV23Renamed, id)) return renamed;
  if (std::find(kV23Dropped.begin(), kV23Dropped.end(), id) != kV23Dropped.end()) return std::nullopt;
  return std::string(id);
}

std::optional<Bytes> apicBodyFromPic(ByteView pic) {
  // encoding (1), image format (3), then picture type, description and data
  if (pic.size() < 5) return std::nullopt;
  std::string format;
  for (std::size_t i = 1; i < 4; ++i) {
    auto c = static_cast<char>(*pic.u8(i));
    format.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  std::string mime;
  if (format == "JPG") mime = "image/jpeg";
  else if (format == "PNG") mime = "image/png";
  else mime = std::string(reinterpret_cast<const char*>(pic.data()) + 1, 3);
  ByteWriter out(pic.size() + mime.size());
  out.u8(*pic.u8(0)).text(mime).u8(0).bytes(pic.from(4).span());
  return out.take();
}

}  // namespace tw
