# files of metadata/tags/id3v2
list(APPEND TW_METADATA_SOURCES
  metadata/tags/id3v2/id3v2_at_start.cpp
  metadata/tags/id3v2/id3v2_frames.cpp
  metadata/tags/id3v2/id3v2_from_generic.cpp
  metadata/tags/id3v2/id3v2_header.cpp
  metadata/tags/id3v2/id3v2_ids.cpp
  metadata/tags/id3v2/id3v2_inflate.cpp
  metadata/tags/id3v2/id3v2_read.cpp
  metadata/tags/id3v2/id3v2_render.cpp
  metadata/tags/id3v2/id3v2_text.cpp
  metadata/tags/id3v2/id3v2_to_generic.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/id3v2_at_start_test.cpp
  test/cpp/id3v2_read_test.cpp
  test/cpp/id3v2_write_test.cpp
)
