# files of metadata/tags/riff_info
list(APPEND TW_METADATA_SOURCES
  metadata/tags/riff_info/riff_info.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/riff_info_test.cpp
)
