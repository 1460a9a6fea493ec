list(APPEND TW_METADATA_SOURCES
  metadata/core/error.cpp
  metadata/core/stream.cpp
  metadata/tag_model.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/stream_test.cpp
)
