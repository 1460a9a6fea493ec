# files of metadata/keys
list(APPEND TW_METADATA_SOURCES
  metadata/keys/keys.cpp
  metadata/keys/number_pair.cpp
  metadata/keys/property_keys.cpp
  metadata/keys/asf_property_keys.cpp
)
list(APPEND TW_TEST_SOURCES
  test/cpp/keys_test.cpp
)
