list(APPEND TW_METADATA_SOURCES
  sniff/image_type.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/sniff_test.cpp
)
