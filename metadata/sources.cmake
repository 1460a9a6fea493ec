list(APPEND TW_METADATA_SOURCES
  metadata/core/base64.cpp
  metadata/core/error.cpp
  metadata/core/room_reuse.cpp
  metadata/core/byte_source.cpp
  metadata/core/scratch_buffer.cpp
  metadata/core/edit_plan.cpp
  metadata/core/utf8.cpp
  metadata/core/mp4_atoms.cpp
  metadata/core/riff_chunks.cpp
  metadata/core/crc32.cpp
  metadata/tag_model.cpp
  metadata/detect/frame_sync.cpp
  metadata/detect/detect_file_type.cpp
  metadata/read_audio_file.cpp
  metadata/save_tags.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/byte_source_test.cpp
  test/cpp/utf8_test.cpp
  test/cpp/text_helpers_test.cpp
  test/cpp/riff_chunks_test.cpp
  test/cpp/detect_test.cpp
  test/cpp/frame_sync_test.cpp
  test/cpp/save_test.cpp
  test/cpp/read_primary_tag_test.cpp
  test/cpp/tag_model_test.cpp
)
