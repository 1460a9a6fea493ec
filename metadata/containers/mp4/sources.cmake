# files of metadata/containers/mp4
list(APPEND TW_METADATA_SOURCES
  metadata/containers/mp4/mp4_container.cpp
  metadata/containers/mp4/mp4_layout.cpp
  metadata/containers/mp4/mp4_moov_edit.cpp
  metadata/containers/mp4/mp4_offsets.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/mp4_atoms_test.cpp
  test/cpp/mp4_container_test.cpp
  test/cpp/mp4_moov_edit_test.cpp
)
