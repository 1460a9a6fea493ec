#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "metadata/core/byte_source.h"
#include "metadata/metadata.h"
#include "metadata/tags/apev2/apev2_cover.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The entries only a save needs, which a read for a record may leave out.
GenericTag withoutSaveOnlyEntries(GenericTag tag) {
  if (tag.format == TagFormat::ApeTag)
    std::erase_if(tag.keptEntries, [](const KeptEntry& kept) { return isApeFrontCoverKey(kept.id); });
  return tag;
}

// Every committed file of every type, the fuzz seeds (damaged tags beside
// sound ones) among them: the primary tag read alone is the one the whole
// read gives, and so is its failure.
TEST(ReadPrimaryTag, IsTheWholeReadsPrimaryTag) {
  int compared = 0;
  for (const char* folder : {"test/fixtures", "fuzz/seeds", "fuzz/seeds-record"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TW_SOURCE_DIR) / folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().string();
      auto whole = FileSource::open(name, FileSource::Mode::Read);
      auto alone = FileSource::open(name, FileSource::Mode::Read);
      ASSERT_TRUE(whole && alone) << name;
      auto type = detectFileType(*whole);
      if (!type || !*type) continue;
      auto all = readAudioFile(*whole, *type);
      auto primary = readPrimaryTag(*alone, *type);
      ASSERT_EQ(all.has_value(), primary.has_value()) << name;
      ++compared;
      if (!all) {
        EXPECT_EQ(all.error().message, primary.error().message) << name;
        EXPECT_EQ(all.error().kind, primary.error().kind) << name;
        continue;
      }
      const TagFormat format = primaryTagFormat(**type);
      const GenericTag* expected = all->find(format);
      const GenericTag* got = primary->find(format);
      ASSERT_EQ(expected != nullptr, got != nullptr) << name;
      if (!expected) continue;
      EXPECT_TRUE(readsTheSame(withoutSaveOnlyEntries(*expected), *got)) << name;
      EXPECT_TRUE(std::none_of(got->keptEntries.begin(), got->keptEntries.end(), [&](const KeptEntry& kept) {
        return format == TagFormat::ApeTag && isApeFrontCoverKey(kept.id);
      })) << name;
    }
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace tw
