# files of metadata/containers/ogg (Ogg Vorbis, Opus and Speex)
list(APPEND TW_METADATA_SOURCES
  metadata/containers/ogg/ogg_pages.cpp
  metadata/containers/ogg/ogg_headers.cpp
  metadata/containers/ogg/ogg_container.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/ogg_pages_test.cpp
  test/cpp/ogg_container_test.cpp
)
