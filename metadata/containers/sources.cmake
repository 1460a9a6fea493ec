# files of metadata/containers
list(APPEND TW_METADATA_SOURCES
  metadata/containers/registry.cpp
  metadata/containers/edge_tags/edge_tags.cpp
  metadata/containers/mpeg/mpeg_container.cpp
  metadata/containers/aac/aac_container.cpp
  metadata/containers/id3_chunk/id3_chunk.cpp
  metadata/containers/riff/riff_container.cpp
  metadata/containers/aiff/aiff_container.cpp
  metadata/containers/ape/ape_container.cpp
  metadata/containers/mpc/mpc_container.cpp
  metadata/containers/wavpack/wavpack_container.cpp
  metadata/containers/dsf/dsf_container.cpp
  metadata/containers/dsdiff/dsdiff_container.cpp
  metadata/containers/dsdiff/dsdiff_diin.cpp
  metadata/containers/asf/asf_layout.cpp
  metadata/containers/asf/asf_container.cpp
  metadata/containers/matroska/ebml.cpp
  metadata/containers/matroska/matroska_layout.cpp
  metadata/containers/matroska/matroska_container.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/mpeg_test.cpp
  test/cpp/wav_aiff_test.cpp
  test/cpp/ape_family_test.cpp
  test/cpp/dsdiff_test.cpp
)
