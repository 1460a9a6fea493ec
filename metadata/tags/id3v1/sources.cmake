# files of metadata/tags/id3v1
list(APPEND TW_METADATA_SOURCES
  metadata/tags/id3v1/genres.cpp
  metadata/tags/id3v1/id3v1.cpp
  metadata/tags/id3v1/id3v1_trailing.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/id3v1_test.cpp
)
