# files of metadata/tags/apev2
list(APPEND TW_METADATA_SOURCES
  metadata/tags/apev2/apev2_convert.cpp
  metadata/tags/apev2/apev2_cover.cpp
  metadata/tags/apev2/apev2_read_only.cpp
  metadata/tags/apev2/apev2_items.cpp
  metadata/tags/apev2/apev2_locate.cpp
  metadata/tags/apev2/apev2_read.cpp
  metadata/tags/apev2/apev2_write.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/apev2_test.cpp
  test/cpp/apev2_cover_test.cpp
)
