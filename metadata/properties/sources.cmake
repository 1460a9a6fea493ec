list(APPEND TW_METADATA_SOURCES
  metadata/properties/audio_properties.cpp
)
