# files of metadata/tags/ilst
list(APPEND TW_METADATA_SOURCES
  metadata/tags/ilst/ilst_codes.cpp
  metadata/tags/ilst/ilst_read.cpp
  metadata/tags/ilst/ilst_write.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/ilst_test.cpp
)
