# files of metadata/tags/matroska
list(APPEND TW_METADATA_SOURCES
  metadata/tags/matroska/matroska_tags.cpp
)
list(APPEND TW_METADATA_SOURCES
  metadata/tags/matroska/matroska_keys.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/matroska_test.cpp
  test/cpp/matroska_layout_test.cpp
)
