// TagLib through its public API, for the side-by-side benchmark only:
//   taglib_bench read LISTFILE MIN_SECONDS
//   taglib_bench read-audio LISTFILE MIN_SECONDS
//   taglib_bench write LISTFILE TITLE_PREFIX [WARMUP_LISTFILE]
//   taglib_bench write-sync LISTFILE TITLE_PREFIX [WARMUP_LISTFILE]
// LISTFILE holds one path a line. "read" opens every file with FileRef (no
// audio properties) and decodes the generic fields, passing over the list
// until MIN_SECONDS have gone by; "read-audio" does the same with the audio
// properties read too (FileRef's readAudioProperties, average accuracy);
// "write" sets title, artist and album on every file once and saves;
// "write-sync" then also flushes each file with fsync, the least a durable
// save needs (TagLib writes in place, so a crash during its save can still
// leave a damaged file). The files of WARMUP_LISTFILE are written the same
// way first, untimed, so that the timed writes find the library loaded and
// the process's memory in use, as a long-running tagger would. Prints one
// JSON line: files, seconds, failures.
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> readList(const char* listFile) {
  std::vector<std::string> paths;
  std::ifstream in(listFile);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) paths.push_back(line);
  return paths;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns false when TagLib does not open the file or it has no tag.
bool readOne(const std::string& path, std::size_t& sink, bool audio = false) {
  TagLib::FileRef file(path.c_str(), audio);
  if (file.isNull() || file.tag() == nullptr) return false;
  if (audio) {
    const TagLib::AudioProperties* properties = file.audioProperties();
    if (properties == nullptr) return false;
    sink += properties->lengthInMilliseconds() + properties->bitrate() + properties->sampleRate() +
            properties->channels();
  }
  const TagLib::Tag* tag = file.tag();
  sink += tag->title().to8Bit(true).size() + tag->artist().to8Bit(true).size() +
          tag->album().to8Bit(true).size() + tag->comment().to8Bit(true).size() +
          tag->genre().to8Bit(true).size() + tag->year() + tag->track();
  return true;
}

bool writeOne(const std::string& path, const std::string& title, std::size_t index) {
  TagLib::FileRef file(path.c_str(), false);
  if (file.isNull() || file.tag() == nullptr) return false;
  TagLib::Tag* tag = file.tag();
  tag->setTitle(TagLib::String(title + " " + std::to_string(index), TagLib::String::UTF8));
  tag->setArtist(TagLib::String("Bench artist " + std::to_string(index % 40), TagLib::String::UTF8));
  tag->setAlbum(TagLib::String("Bench album " + std::to_string(index % 20), TagLib::String::UTF8));
  return file.save();
}

bool syncOne(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[1]).starts_with("write"))) {
    std::fprintf(stderr, "usage: %s read|read-audio LIST MIN_SECONDS | write LIST TITLE\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::vector<std::string> paths = readList(argv[2]);
  std::size_t files = 0;
  std::size_t failures = 0;
  std::size_t sink = 0;
  if (argc == 5) {
    const std::vector<std::string> warmUp = readList(argv[4]);
    // A failure here shows again in the timed writes.
    for (std::size_t i = 0; i < warmUp.size(); ++i)
      if (writeOne(warmUp[i], argv[3], i) && mode == "write-sync") syncOne(warmUp[i]);
  }
  const auto start = std::chrono::steady_clock::now();
  if (mode == "read" || mode == "read-audio") {
    const double minSeconds = std::atof(argv[3]);
    do {
      for (const std::string& path : paths) {
        if (!readOne(path, sink, mode == "read-audio")) ++failures;
        ++files;
      }
    } while (failures == 0 && secondsSince(start) < minSeconds);
  } else if (mode == "write" || mode == "write-sync") {
    const bool sync = mode == "write-sync";
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!writeOne(paths[i], argv[3], i) || (sync && !syncOne(paths[i]))) ++failures;
      ++files;
    }
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  const double seconds = secondsSince(start);
  std::printf("{\"files\":%zu,\"seconds\":%.6f,\"failures\":%zu,\"sink\":%zu}\n", files, seconds, failures,
              sink);
  return 0;
}
