list(APPEND TW_METADATA_SOURCES
  metadata/properties/audio_properties.cpp
  metadata/properties/properties_common.cpp
  metadata/properties/mpeg_properties.cpp
  metadata/properties/adts_properties.cpp
  metadata/properties/flac_properties.cpp
  metadata/properties/ogg_properties.cpp
  metadata/properties/mp4_properties.cpp
  metadata/properties/wav_properties.cpp
  metadata/properties/aiff_properties.cpp
  metadata/properties/ape_properties.cpp
  metadata/properties/mpc_properties.cpp
  metadata/properties/wavpack_properties.cpp
  metadata/properties/trueaudio_properties.cpp
  metadata/properties/dsd_properties.cpp
  metadata/properties/asf_properties.cpp
  metadata/properties/matroska_properties.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/audio_properties_test.cpp
)
