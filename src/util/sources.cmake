list(APPEND TW_UTIL_SOURCES
  src/util/text_pieces.cpp
  src/util/record_from_tag.cpp
  src/util/apply_record.cpp
  src/util/cover.cpp
  src/util/cores.cpp
  src/util/file_place.cpp
  src/util/commit_journal.cpp
  src/util/file_lock.cpp
  src/util/file_commit.cpp
  src/util/operations.cpp
  src/util/path_operations.cpp
  src/util/metadata_from_tag.cpp
  src/util/metadata_from_id3v2.cpp
  src/util/apply_patch.cpp
  src/util/apply_patch_id3v2.cpp
  src/util/metadata_operations.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/record_test.cpp
  test/cpp/cover_test.cpp
  test/cpp/commit_test.cpp
  test/cpp/commit_in_place_test.cpp
  test/cpp/commit_fault_test.cpp
  test/cpp/commit_recovery_test.cpp
  test/cpp/operations_test.cpp
  test/cpp/whole_tag_test.cpp
)
