# files of metadata/tags/vorbis (shared by the FLAC and Ogg containers)
list(APPEND TW_METADATA_SOURCES
  metadata/tags/vorbis/flac_picture.cpp
  metadata/tags/vorbis/image_dimensions.cpp
  metadata/tags/vorbis/vorbis_comment.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/vorbis_comment_test.cpp
  test/cpp/flac_picture_test.cpp
)
