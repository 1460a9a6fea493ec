# files of metadata/tags/aiff_text
list(APPEND TW_METADATA_SOURCES
  metadata/tags/aiff_text/aiff_text.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/aiff_text_test.cpp
)
