# files of metadata/containers/flac
list(APPEND TW_METADATA_SOURCES
  metadata/containers/flac/flac_blocks.cpp
  metadata/containers/flac/flac_container.cpp
  metadata/containers/flac/flac_read.cpp
  metadata/containers/flac/flac_write.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/flac_test.cpp
)
