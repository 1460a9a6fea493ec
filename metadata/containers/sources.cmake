# files of metadata/containers
list(APPEND TW_METADATA_SOURCES
  metadata/containers/registry.cpp
  metadata/containers/edge_tags/edge_tags.cpp
  metadata/containers/mpeg/mpeg_container.cpp
  metadata/containers/aac/aac_container.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/mpeg_test.cpp
)
