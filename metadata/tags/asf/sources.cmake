# files of metadata/tags/asf
list(APPEND TW_METADATA_SOURCES
  metadata/tags/asf/asf_text.cpp
  metadata/tags/asf/asf_attributes.cpp
  metadata/tags/asf/asf_convert.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/asf_test.cpp
)
